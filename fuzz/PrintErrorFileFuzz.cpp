// The kept print-error list as read back at start-up: any bytes give the jobs that could be read
// and an error for the rest, and whatever was read is written back and read again unchanged.
// Input: the file's bytes.

#include "FuzzSupport.h"

#include "print/PrintErrorFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PrintErrorFile::Decoded decoded = PrintErrorFile::decode(bytes);
    const PrintErrorFile::Decoded again =
        PrintErrorFile::decode(PrintErrorFile::encode(decoded.records));
    fuzzCheck(again.error.isEmpty(), "a file written from read jobs does not read back");
    fuzzCheck(again.records.size() == decoded.records.size(), "jobs were lost writing them back");
    for (qsizetype i = 0; i < decoded.records.size(); ++i) {
        fuzzCheck(again.records.at(i).id == decoded.records.at(i).id, "an id changed");
        fuzzCheck(again.records.at(i).failedAt == decoded.records.at(i).failedAt,
                  "a failure time changed");
    }
    return 0;
}
