#pragma once

#include <QByteArray>
#include <QString>

// The printer's own status, as ESC/POS printers report it on the raw connection: the real-time
// requests DLE EOT 1 (printer), DLE EOT 2 (off-line cause) and DLE EOT 4 (roll paper sensor)
// are answered with one byte each, in order. Every answer has the form 0xx1xx10 (bits 1 and 4
// set, bits 0 and 7 clear); the other bits say:
//   DLE EOT 1: bit 3 off-line, bit 5 waiting for on-line recovery
//   DLE EOT 2: bit 2 cover open, bit 5 stopped at the paper end, bit 6 an error occurred
//   DLE EOT 4: bits 2 and 3 paper near its end, bits 5 and 6 no paper
// A printer may send other bytes before and between the answers, which are not answers: an
// automatic status block (four bytes, the first of the form 0xx1xx00) and XON/XOFF flow control
// (0x11, 0x13). Any other byte where an answer is due is that answer, unreadable; the other
// answers are judged on their own.
struct PrinterStatus {
    static constexpr int kAnswers = 3;

    // The three requests, in the order their answers come back.
    [[nodiscard]] static QByteArray request();
    // The status the bytes received after the request give.
    [[nodiscard]] static PrinterStatus fromBytes(const QByteArray& bytes);

    // Frames more bytes received after the request; bytes after the third answer are ignored.
    void read(const QByteArray& bytes);

    bool offline = false;
    bool coverOpen = false;
    bool paperOut = false;
    bool paperNearEnd = false;
    bool error = false;
    QByteArray raw;     // the answers, one byte each, in order
    int unreadable = 0; // answers without the answers' form

    // The answers read.
    [[nodiscard]] int answers() const { return static_cast<int>(raw.size()); }
    [[nodiscard]] bool wellFormed() const { return unreadable == 0; }
    // Off line, a cover open, no paper or an error: the printer would not print the job.
    [[nodiscard]] bool keepsJob() const { return offline || coverOpen || paperOut || error; }
    // All three answers came and can be read.
    [[nodiscard]] bool complete() const { return wellFormed() && answers() == kAnswers; }
    // The faults that keep the job, in the operator's words ("打印机缺纸"); empty when none.
    [[nodiscard]] QString cause() const;
    // What the answers say, for the operator's port test ("正常", "打印机缺纸", "没有回答" ...).
    [[nodiscard]] QString summary() const;

private:
    void judge(unsigned answer);

    int m_blockBytesLeft = 0; // of an automatic status block being skipped
};
