// The kept print-error list and the recent receipts as read back at start-up: any bytes give the
// jobs that could be read and an error for the rest, and whatever was read is written back and
// read again unchanged. Both files share one layout, each with its own format name and time key.
// Input: the file's bytes, read as either file.

#include "FuzzSupport.h"

#include "print/PrintErrorFile.h"
#include "print/RecentJobs.h"

namespace {

void roundTrip(const QByteArray& bytes, const PrintErrorFile::Kind& kind) {
    const PrintErrorFile::Decoded decoded = PrintErrorFile::decode(bytes, kind);
    const PrintErrorFile::Decoded again =
        PrintErrorFile::decode(PrintErrorFile::encode(decoded.records, kind), kind);
    fuzzCheck(again.error.isEmpty(), "a file written from read jobs does not read back");
    fuzzCheck(again.records.size() == decoded.records.size(), "jobs were lost writing them back");
    for (qsizetype i = 0; i < decoded.records.size(); ++i) {
        fuzzCheck(again.records.at(i).id == decoded.records.at(i).id, "an id changed");
        fuzzCheck(again.records.at(i).failedAt == decoded.records.at(i).failedAt,
                  "a job's time changed");
        fuzzCheck(again.records.at(i).cause == decoded.records.at(i).cause, "a cause changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    roundTrip(bytes, PrintErrorFile::printErrors());
    roundTrip(bytes, RecentJobs::fileKind());
    return 0;
}
