#include "base/LogLine.h"

#include <algorithm>

namespace {

bool isLineBreak(QChar c) {
    return c == u'\r' || c == u'\n';
}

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

QString Log::cutLines(const QString& text, qsizetype limit) {
    Q_ASSERT(limit > 0);
    if (text.size() <= limit)
        return text;
    // Nothing is built until the first line that is too long.
    const QStringView all(text);
    QString out;
    bool cutting = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= all.size(); ++i) {
        if (i < all.size() && !isLineBreak(all[i]))
            continue;
        const QStringView line = all.sliced(start, i - start);
        if (!cutting && line.size() > limit) {
            cutting = true;
            out = all.first(start).toString();
        }
        if (cutting) {
            appendCut(out, line, limit);
            if (i < all.size())
                out += all[i];
        }
        start = i + 1;
    }
    return cutting ? out : text;
}
