#pragma once

#include <QString>

// The operating system's error texts for the operator: a Chinese line that says what failed,
// with the system's own text beside it ("连接被拒绝 (Connection refused)"), so that a desktop
// in another language still reads Chinese and the exact cause stays there to be looked up.
namespace SystemError {

// The system's own text for errno value `error`, untranslated ("No space left on device"), for
// the lines that go beside Chinese words or into the updater's English log.
[[nodiscard]] QString systemText(int error);

// The words for errno value `error`; "系统错误 N (text)" for a value without words of its own.
[[nodiscard]] QString text(int error);

// The words for a text the system gave for an errno value (as QFile::errorString gives it);
// the text as it is when it names no value known here.
[[nodiscard]] QString explained(const QString& systemText);

// The words for a failed name lookup (a getaddrinfo code other than EAI_SYSTEM).
[[nodiscard]] QString lookupText(int code);

// `chinese` with `system` beside it; `system` alone when the system already speaks Chinese.
[[nodiscard]] QString beside(const QString& chinese, const QString& system);

} // namespace SystemError
