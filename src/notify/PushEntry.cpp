/*
 * Turns the fields of a command into the byte strings a push keeps, and joins some of them into
 * the frame that is sent. Each text is converted to GBK and cut on the way in, then converted back
 * to Unicode on the way out, so the frame carries the cut texts and not the command's originals.
 */
#include "notify/PushEntry.h"

#include "base/MyFunctions.h"
#include "base/TextCodec.h"
#include "session/CommandDispatcher.h"

QByteArray Text::unicodeToAnsiCut(const QString& text, int capacity) {
    const QByteArray bytes = unicodeToAnsi(text);
    // GBK: a lead byte 0x81..0xFE starts a two-byte character, every other byte stands alone.
    qsizetype end = 0;
    while (end < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[end]);
        const qsizetype length = (byte >= 0x81 && byte <= 0xFE) ? 2 : 1;
        // With capacity 3 and two two-byte characters, end moves from 0 to 2; the second would
        // reach 4, so 2 bytes are kept. A lead byte with nothing after it is left out too.
        if (end + length > capacity || end + length > bytes.size())
            break;
        end += length;
    }
    return bytes.left(end);
}

PushEntry PushEntry::fromCommand(const Command& command) {
    PushEntry entry;
    entry.ServerHost = Text::unicodeToAnsiCut(command.field(3), kServerHostBytes);
    entry.ServerPort = Text::strToIntDef(command.field(4), kDefaultServerPort);
    entry.AcceptName = Text::unicodeToAnsiCut(command.field(5), kAcceptNameBytes);
    entry.ButtonName = Text::unicodeToAnsiCut(command.field(6), kButtonNameBytes);
    entry.Content = Text::unicodeToAnsiCut(command.field(7), kContentBytes);
    entry.ButtonCaption = Text::unicodeToAnsiCut(command.field(9), kButtonCaptionBytes);
    entry.ConfirmFlag = Text::unicodeToAnsiCut(command.field(10), kConfirmFlagBytes);
    entry.ConfirmText = Text::unicodeToAnsiCut(command.field(11), kConfirmTextBytes);
    return entry;
}

QString PushEntry::text(const QByteArray& ansi) {
    return Text::ansiToUnicode(ansi);
}

QString PushEntry::frame() const {
    return QStringLiteral("MyWebSocket_SimpleSend<p>") + text(AcceptName) + QStringLiteral("<p>") +
           text(ButtonName) + QStringLiteral("<c>") + text(Content);
}
