#include "base/LogLine.h"

#include <algorithm>

namespace {

QString noteFor(qsizetype leftOut) {
    return QStringLiteral("…(省略 %1 个字符)").arg(leftOut);
}

// Appends `line` to `out`, cut with the note to `limit` characters in all.
void appendCut(QString& out, QStringView line, qsizetype limit) {
    if (line.size() <= limit) {
        out += line;
        return;
    }
    // The note for the whole length is at least as long as the one that is written.
    qsizetype kept = std::max<qsizetype>(0, limit - noteFor(line.size()).size());
    if (kept > 0 && line[kept - 1].isHighSurrogate() && line[kept].isLowSurrogate())
        --kept;
    out += line.first(kept);
    out += noteFor(line.size() - kept);
}

} // namespace

QString Log::cutLine(const QString& line, qsizetype limit) {
    Q_ASSERT(limit > 0);
    if (line.size() <= limit)
        return line;
    QString out;
    appendCut(out, line, limit);
    return out;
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
