#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

struct Command;

// What one item of the confirm popup pushes when its button is pressed. The texts are held in
// the system's ANSI code page (GBK), each cut to its capacity in bytes at a character boundary:
// a two-byte character that does not fit whole is left out, never split.
struct PushEntry {
    static constexpr int kServerHostBytes = 20;
    static constexpr int kAcceptNameBytes = 40;
    static constexpr int kButtonNameBytes = 40;
    static constexpr int kContentBytes = 255;
    static constexpr int kButtonCaptionBytes = 20;
    static constexpr int kConfirmFlagBytes = 1;
    static constexpr int kConfirmTextBytes = 255;
    static constexpr std::int32_t kDefaultServerPort = 9101;

    QByteArray ServerHost;
    std::int32_t ServerPort = kDefaultServerPort;
    QByteArray AcceptName;
    QByteArray ButtonName;
    QByteArray Content;
    QByteArray ButtonCaption;
    QByteArray ConfirmFlag;
    QByteArray ConfirmText;

    // Fields 3 to 7 and 9 to 11 of a command 15 (field 8 is the list item's own text).
    [[nodiscard]] static PushEntry fromCommand(const Command& command);

    // A stored text converted back from the code page.
    [[nodiscard]] static QString text(const QByteArray& ansi);
    [[nodiscard]] bool asksConfirmation() const { return ConfirmFlag == "1"; }
    // "MyWebSocket_SimpleSend<p>" AcceptName "<p>" ButtonName "<c>" Content.
    [[nodiscard]] QString frame() const;
};

namespace Text {

// `text` in GBK, cut to at most `capacity` bytes at a character boundary.
[[nodiscard]] QByteArray unicodeToAnsiCut(const QString& text, int capacity);

} // namespace Text
