#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The billing server's frame, both directions: a 20-byte little-endian header (magic, payload
// length, client number, command type, frame counter) and a payload that is the message text
// enciphered (EncryStr with the link's password as key and vector) and Base64-coded, as ASCII.
namespace WanXiang {

constexpr std::uint32_t kMagic = 0xAB65AB65U;
constexpr qsizetype kHeaderSize = 20;
// The largest payload accepted from the server; a larger length is a damaged header, so a
// damaged length can never make the reader reserve or wait for an absurd amount.
constexpr std::uint32_t kMaxPayload = 1024 * 1024;
constexpr std::uint16_t kDefaultPort = 11018;

// Command types of the link itself.
constexpr std::uint32_t kLogin = 0x8001;
constexpr std::uint32_t kHeartbeat = 0x8002;
constexpr std::uint32_t kLoginConfirmed = 0x80008001U;
constexpr std::uint32_t kHeartbeatAnswer = 0x80008002U;

struct FrameHeader {
    std::uint32_t magic = 0;
    std::uint32_t length = 0;
    std::uint32_t client = 0; // wxID
    std::uint32_t type = 0;   // AType
    std::uint32_t counter = 0;
};

// The header and the payload as sent.
[[nodiscard]] QByteArray encodeFrame(std::uint32_t client, std::uint32_t type,
                                     std::uint32_t counter, const QByteArray& payload);
// The header fields of the first kHeaderSize bytes at `bytes`.
[[nodiscard]] FrameHeader decodeHeader(const char* bytes);

// The payload of a message text: empty for an empty text, else the ASCII bytes of the Base64
// ciphertext of its UTF-8 bytes.
[[nodiscard]] QByteArray encodePayload(const QString& info, const QString& password);
// A received payload's text: blanks and control characters trimmed at both ends, line feeds
// removed, Base64-decoded and deciphered. Text that is not Base64 comes back as trimmed.
[[nodiscard]] QString decodePayload(const QByteArray& payload, const QString& password);

// The login text {"company_token":"<token>"}, the token inserted unchanged.
[[nodiscard]] QString loginText(const QString& token);
// What monitor and log lines show in place of a secret (the token, the GIS password).
[[nodiscard]] QString secretMask();

// A command type as the texts write it: upper-case hexadecimal, at least two digits ("05").
[[nodiscard]] QString typeHex(std::uint32_t type);
// The name of a deciphered text in WX_Info: the type as typeHex() writes it, "-" and the
// reader's poll counter ("8083-17"); the reader stores and the routing looks up by it.
[[nodiscard]] QString infoName(const QString& hex, std::uint32_t number);
// Whether `hex` is in a comma-separated list: hex + "," occurs in list + "," (a plain,
// case-sensitive substring search, so "4A" is found inside "804A,").
[[nodiscard]] bool typeListed(const QString& hex, const QString& list);

// The command type of command 4: an integer as Text::tryStrToInt reads it ("$8000804A",
// "0x8083", "-1"), or a decimal up to 4294967295; the low 32 bits are the type. False when
// `text` is no such integer.
[[nodiscard]] bool tryCommandType(const QString& text, std::uint32_t& type);

// `text` cut to at most `maxChars` characters for a log or monitor line, with a note of how
// many were left out, so a long received text never makes a long line.
[[nodiscard]] QString shownText(const QString& text, qsizetype maxChars = 1000);

// The bytes as hexadecimal, 16 per line, each as two upper-case digits and a blank.
[[nodiscard]] QStringList hexDumpLines(const QByteArray& bytes);

} // namespace WanXiang
