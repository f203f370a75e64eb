#pragma once

#include "print/EscPosWriter.h"

#include <QMarginsF>
#include <QSizeF>
#include <QString>

#include <optional>

// A paper of a CUPS queue: its PWG media name ("na_letter_8.5x11in"), its size and the margins
// the printer cannot print on, in millimetres.
struct CupsPaper {
    QString media;
    QSizeF sizeMm;
    QMarginsF marginsMm;
};

// What driver printing needs to know of an installed CUPS queue.
struct CupsQueueInfo {
    // The queue has no driver (made with "lpadmin -m raw"; CUPS calls its model "Local Raw
    // Printer"): CUPS hands a job's bytes to the device unchanged.
    bool raw = false;
    // The printer's resolution in dots per inch (its "printer-resolution" default); 0 when the
    // queue states none.
    int dpi = 0;
    // The queue's default paper (the "media" default, with the driver's margins); none when the
    // queue states none. A raw queue has one only when the operator set it
    // ("lpadmin -o media-default=...").
    std::optional<CupsPaper> paper;
};

// Asks the print system about the queue `name`; nothing, with CUPS's own message in `error`,
// when it cannot be asked or has no such queue.
[[nodiscard]] std::optional<CupsQueueInfo> cupsQueueInfo(const QString& name, QString& error);

// One job of one document on a CUPS queue, written in parts, so every step's answer is seen
// (Qt Print Support drops the answer to its job). A job that was begun and not finished is
// cancelled when the object goes, so a failed job leaves nothing half-made in the queue.
class CupsJob final : public ByteSink {
public:
    enum class Format {
        Pdf, // a page description the queue's driver turns into the printer's language
        Raw, // the printer's own language, sent to the device unchanged
    };

    explicit CupsJob(QString queue);
    ~CupsJob() override;
    CupsJob(const CupsJob&) = delete;
    CupsJob& operator=(const CupsJob&) = delete;

    // Creates the job, with no name, asking for the paper `media` (the queue's default when
    // empty), and starts its document. False when CUPS refuses (a queue that rejects jobs).
    [[nodiscard]] bool begin(Format format, const QString& media = {});
    // Sends part of the document. False when CUPS does not take it.
    [[nodiscard]] bool write(const char* data, qsizetype size) override;
    // Ends the document and so the job; false when CUPS does not accept it.
    [[nodiscard]] bool finish();

    // CUPS's own message for the step that failed.
    [[nodiscard]] QString error() const { return m_error; }

private:
    [[nodiscard]] bool fail();
    void cancel();

    QString m_queue;
    QString m_error;
    int m_jobId = 0;
    bool m_documentOpen = false;
};
