/*
 * Turns a text into one bounded line of UTF-8 on standard output.
 */
#include "SandboxOutput.h"

#include <cstdio>

namespace {
constexpr qsizetype kMaxLineChars = 4000;
}

void sandboxSay(const QString& line) {
    QString text = line;
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    if (text.size() > kMaxLineChars) {
        // Counted after escaping, where each break takes two characters: 4100 characters become
        // the first 4000 and "... (4100 characters)".
        const qsizetype total = text.size();
        text.truncate(kMaxLineChars);
        text += QStringLiteral("... (%1 characters)").arg(total);
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
