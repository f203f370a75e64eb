#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// DES (FIPS 46-3) and three-key triple DES (SP 800-67, encrypt-decrypt-encrypt) in cipher
// block chaining mode with PKCS #5 padding: the cipher of every text exchanged with the
// billing server. Key and vector are texts; each UTF-16 code unit gives one byte (its low 8
// bits). The routines keep no state and their tables are constant, so any thread may call them.

// One round key, arranged for the combined S-box and P lookup: the four bytes of `even`, high
// to low, hold the 6-bit subkeys of S-boxes 1, 3, 5 and 7; those of `odd` S-boxes 2, 4, 6, 8.
struct DesRoundKey {
    std::uint32_t even = 0;
    std::uint32_t odd = 0;
};

// The round keys of one key text: 16 for DES, 48 (keys 1, 2, 3) for triple DES.
struct DesKeySet {
    std::array<DesRoundKey, 48> round{};
    int count = 16;
    [[nodiscard]] bool triple() const { return count == 48; }
};

using DesBlock = std::array<std::uint8_t, 8>;

// A key text of exactly 24 characters gives three DES keys (characters 1-8, 9-16, 17-24);
// any other gives one DES key from its first 8 characters, filled up with zero bytes. Parity
// bits are ignored.
[[nodiscard]] DesKeySet DesKeySchedule(const QString& key);

// Pads `data` (PKCS #5), enciphers it (CBC when `cbc`, else each block alone) and returns the
// ciphertext as Base64 (RFC 4648).
[[nodiscard]] QString DesCbcEncrypt(const QString& key, const QByteArray& data, const DesBlock& iv,
                                    bool cbc);
// Deciphers `data`, decodes the bytes as UTF-8 and removes every character up to U+0020 from
// both ends (which removes the padding). An incomplete last block is dropped.
[[nodiscard]] QString DesCbcDecrypt(const QString& key, const QByteArray& data, const DesBlock& iv,
                                    bool cbc);

// The billing link's wrappers: CBC with the vector built from `vector` (Des::vectorFromText).
[[nodiscard]] QString EncryStr(const QByteArray& data, const QString& key, const QString& vector);
[[nodiscard]] QString DecryStr(const QByteArray& data, const QString& key, const QString& vector);

namespace Des {

// Byte i is the low 8 bits of the i-th code unit of `text`; positions past its end are 0.
[[nodiscard]] DesBlock vectorFromText(const QString& text);

// `text` without the characters up to U+0020 (blanks and control characters) at both ends.
[[nodiscard]] QString trimControls(const QString& text);

// PKCS #5: 1 to 8 bytes, each holding their count, so that the size becomes a multiple of 8.
[[nodiscard]] QByteArray pad(const QByteArray& data);

// Enciphers or deciphers the whole blocks of `size` bytes at `data` in place; `chain` starts
// as the vector and ends as the last ciphertext block. Bytes of an incomplete last block are
// neither read nor written.
void encryptBlocks(const DesKeySet& keys, std::uint8_t* data, qsizetype size, DesBlock& chain,
                   bool cbc);
void decryptBlocks(const DesKeySet& keys, std::uint8_t* data, qsizetype size, DesBlock& chain,
                   bool cbc);

} // namespace Des
