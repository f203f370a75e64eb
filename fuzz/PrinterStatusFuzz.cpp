// What a printer sends after the status request, as many bytes as it sends: at most three
// answers are framed, whatever the bytes are split into, a job is kept only for a cause the
// operator is told, and every answer has words for the port test. Input: the bytes the printer
// sent.

#include "FuzzSupport.h"

#include "print/PrinterStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PrinterStatus status = PrinterStatus::fromBytes(bytes);
    fuzzCheck(status.answers() <= PrinterStatus::kAnswers, "more answers read than were asked");
    fuzzCheck(status.unreadable <= status.answers(), "more answers unreadable than read");
    fuzzCheck(!status.keepsJob() || !status.cause().isEmpty(), "a job kept without a cause");
    fuzzCheck(status.keepsJob() || status.cause().isEmpty(), "a cause for a job that prints");
    fuzzCheck(!status.summary().isEmpty(), "an answer without words for the port test");
    fuzzCheck(!status.complete() || status.answers() == PrinterStatus::kAnswers,
              "complete with answers missing");
    // The bytes split in two where the input's first byte says: the same answers.
    PrinterStatus split;
    const qsizetype cut =
        bytes.isEmpty() ? 0 : static_cast<unsigned char>(bytes.at(0)) % (size + 1);
    split.read(bytes.left(cut));
    split.read(bytes.mid(cut));
    fuzzCheck(split.raw == status.raw, "the answers depend on how the bytes came in");
    return 0;
}
