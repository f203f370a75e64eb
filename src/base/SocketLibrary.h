#pragma once

namespace Platform {

// The socket library's start-up and clean-up around the process. POSIX sockets need neither;
// the calls stay so that start-up keeps one place for a platform that does.
[[nodiscard]] inline bool socketLibraryStartup() {
    return true;
}
inline void socketLibraryCleanup() {}
} // namespace Platform
