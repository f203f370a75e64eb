#pragma once

#include <QByteArray>
#include <QString>

// The printer's own status, as ESC/POS printers report it on the raw connection: the real-time
// requests DLE EOT 1 (printer), DLE EOT 2 (off-line cause) and DLE EOT 4 (roll paper sensor)
// are answered with one byte each, in order. Every answer has bits 1 and 4 set and bits 0 and
// 7 clear; the other bits say:
//   DLE EOT 1: bit 3 off-line
//   DLE EOT 2: bit 2 cover open, bit 5 stopped at the paper end, bit 6 an error occurred
//   DLE EOT 4: bits 2 and 3 paper near its end, bits 5 and 6 no paper
struct PrinterStatus {
    static constexpr int kAnswers = 3;

    // The three requests, in the order their answers come back.
    [[nodiscard]] static QByteArray request();
    // Reads the answers received so far (at most kAnswers bytes, the first answering DLE EOT 1).
    [[nodiscard]] static PrinterStatus fromAnswers(const QByteArray& answers);

    bool wellFormed = true; // each answer has the fixed bits
    bool offline = false;
    bool coverOpen = false;
    bool paperOut = false;
    bool paperNearEnd = false;
    bool error = false;
    QByteArray raw; // the answers read, one byte each

    // The answers read.
    [[nodiscard]] int answers() const { return static_cast<int>(raw.size()); }

    // A cover open, no paper or an error: the printer would not print the job.
    [[nodiscard]] bool keepsJob() const { return wellFormed && (coverOpen || paperOut || error); }
    // All three answers came and can be read.
    [[nodiscard]] bool complete() const { return wellFormed && answers() == kAnswers; }
    // The faults that keep the job, in the operator's words ("打印机缺纸"); empty when none.
    [[nodiscard]] QString cause() const;
    // What the answers say, for the operator's port test ("正常", "打印机缺纸", "没有回答" ...).
    [[nodiscard]] QString summary() const;
};
