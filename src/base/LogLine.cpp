#include "base/LogLine.h"

#include <algorithm>

namespace {

QString noteFor(qsizetype leftOut) {
    return QStringLiteral("…(省略 %1 个字符)").arg(leftOut);
}

} // namespace

QString Log::cutLine(const QString& line, qsizetype limit) {
    Q_ASSERT(limit > 0);
    if (line.size() <= limit)
        return line;
    // The note for the whole length is at least as long as the one that is written.
    qsizetype kept = std::max<qsizetype>(0, limit - noteFor(line.size()).size());
    if (kept > 0 && line[kept - 1].isHighSurrogate() && line[kept].isLowSurrogate())
        --kept;
    return line.first(kept) + noteFor(line.size() - kept);
}

QStringList Log::cutEntry(QStringList lines, int maxLines) {
    Q_ASSERT(maxLines >= 1);
    if (lines.size() > maxLines) {
        const qsizetype leftOut = lines.size() - (maxLines - 1);
        lines.resize(maxLines - 1);
        lines.append(QStringLiteral("…(省略 %1 行)").arg(leftOut));
    }
    for (QString& line : lines)
        line = Log::cutLine(line);
    return lines;
}
