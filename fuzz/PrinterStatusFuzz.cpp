// A printer's answers to the status request, as many bytes as it sends: only the first three are
// read, a job is kept only for a cause the operator is told, and every answer has words for the
// port test. Input: the bytes the printer sent.

#include "FuzzSupport.h"

#include "print/PrinterStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PrinterStatus status = PrinterStatus::fromAnswers(bytes);
    fuzzCheck(status.answers() <= PrinterStatus::kAnswers, "more answers read than were asked");
    fuzzCheck(status.raw == bytes.left(PrinterStatus::kAnswers), "bytes read beyond the answers");
    fuzzCheck(!status.keepsJob() || !status.cause().isEmpty(), "a job kept without a cause");
    fuzzCheck(status.keepsJob() || status.cause().isEmpty(), "a cause for a job that prints");
    fuzzCheck(!status.summary().isEmpty(), "an answer without words for the port test");
    fuzzCheck(!status.complete() || status.answers() == PrinterStatus::kAnswers,
              "complete with answers missing");
    return 0;
}
