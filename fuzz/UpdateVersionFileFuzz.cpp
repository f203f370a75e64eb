// The update server's version file, as the checker reads it: any bytes give a finite version
// (0 when none is offered), and the block reader returns only lines that stand strictly between
// its start and end lines. Input: the version file's bytes.

#include "FuzzSupport.h"

#include "base/MyFunctions.h"
#include "update/TZEB_Update.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const double offered = TZEB_Update::offeredVersion(bytes);
    fuzzCheck(std::isfinite(offered), "a version file offers a version that is no number");

    const QStringList lines = Text::splitLines(QString::fromUtf8(bytes), false);
    QStringList block = {QStringLiteral("untouched")};
    const int start = TZEB_Update::GetControlEditorKeyStr(lines, block, QStringLiteral("<Version>"),
                                                          QStringLiteral("</Version>"), QString());
    if (start < 0) {
        fuzzCheck(block == QStringList{QStringLiteral("untouched")},
                  "a missing block changed the result list");
        return 0;
    }
    fuzzCheck(start < lines.size(), "the start line lies beyond the file");
    fuzzCheck(block.size() < lines.size() - start, "the block runs past the file's end");
    for (qsizetype i = 0; i < block.size(); ++i)
        fuzzCheck(block.at(i) == lines.at(start + 1 + i), "a block line is not the file's line");
    return 0;
}
