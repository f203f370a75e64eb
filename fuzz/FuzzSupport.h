#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Ends the run when a property of the code under test does not hold; libFuzzer saves the input
// that led here as a crash.
inline void fuzzCheck(bool holds, const char* what) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// One fuzz input: a few leading bytes steer the target, the rest is its payload.
class FuzzInput final {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size) {}

    // The next byte; 0 once the input is used up.
    [[nodiscard]] std::uint8_t takeByte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    // The next two bytes as a big-endian number.
    [[nodiscard]] int takeUint16() {
        const int high = takeByte();
        return high << 8 | takeByte();
    }

    // The bytes not taken yet.
    [[nodiscard]] QByteArray rest() const {
        return QByteArray(reinterpret_cast<const char*>(m_data + m_pos),
                          static_cast<qsizetype>(m_size - m_pos));
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};
