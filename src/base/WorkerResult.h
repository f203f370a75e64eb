#pragma once

#include <mutex>
#include <optional>

// What a worker hands to the user-interface thread beside the window message that announces
// it: the worker puts it here before posting, the reaction takes it. One value at a time; a
// later put replaces one that was not taken.
template <typename T> class WorkerResult final {
public:
    void put(T value) {
        const std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }
    // The value put last, once; nullopt when none is waiting.
    [[nodiscard]] std::optional<T> take() {
        const std::lock_guard lock(m_mutex);
        std::optional<T> value = std::move(m_value);
        m_value.reset();
        return value;
    }

private:
    std::mutex m_mutex;
    std::optional<T> m_value;
};
