// IM messages and parameter-service replies from the network: the command split and the
// parameter reply must match a plain field split, and the parameter request built from any
// printer ID must carry that ID as one query value. Input: the text as UTF-8.

#include "FuzzSupport.h"

#include "base/MyFunctions.h"
#include "base/TextCodec.h"
#include "notify/PushEntry.h"
#include "session/CommandDispatcher.h"
#include "session/PrinterParameters.h"

#include <QStringList>

#include <algorithm>

namespace {

// "<p>" and "<c>" have no prefix that is also a suffix, so GetFieldStr with them is a plain
// split.
void checkCommand(const QString& message) {
    const QStringList parts = message.split(QStringLiteral("<p>"));
    const Command command = Command::fromMessage(message);
    fuzzCheck(command.message == message, "the command lost its message");
    fuzzCheck(command.sender == parts.value(0), "wrong sender");
    fuzzCheck(command.frame == parts.value(1), "wrong frame");
    const QStringList fields = command.frame.split(QStringLiteral("<c>"));
    fuzzCheck(command.number == fields.value(1), "wrong command number");
    for (int n = 0; n <= int(std::min<qsizetype>(fields.size(), 40)) + 1; ++n)
        fuzzCheck(command.field(n) == fields.value(std::max(n, 1) - 1), "wrong frame field");
}

void checkParameters(const QString& reply) {
    const QStringList f = reply.split(QStringLiteral("<p>"));
    const PrinterParameters params = PrinterParameters::parse(reply);
    const QString texts[] = {
        params.status, params.PrinterID,    params.IP,     f.value(3),      params.WX_ID,
        params.WX_IP,  params.WX_Port,      f.value(7),    params.WX_Token, params.WX_Password,
        params.APP_ID, params.APP_PageName, params.APP_MM, params.GIS_IP,   params.GIS_Port};
    for (int i = 0; i < 15; ++i)
        fuzzCheck(texts[i] == f.value(i), "a parameter field differs from the split");
    fuzzCheck(params.Port == Text::strToIntDef(f.value(3), 9101), "wrong IM port");
    fuzzCheck(params.WX_CSID == static_cast<std::uint32_t>(Text::strToIntDef(f.value(7), 0)),
              "wrong WanXiang client number");
    fuzzCheck(params.accepted() == (f.value(0) == u"ok"), "wrong acceptance");
}

// The printer ID must not add query keys, a path or a fragment to the request.
void checkRequest(const QString& printerId) {
    const QString base = QStringLiteral("http://127.0.0.1:8090");
    const QString prefix =
        base + QStringLiteral("/?Function=ZEBPrinterInfo&OrderType=get&PrinterID=");
    const QString url = printerInfoUrl(base, printerId);
    fuzzCheck(url.startsWith(prefix), "the request does not begin with the fixed query");
    const QString value = url.mid(prefix.size());
    for (const QChar c : QStringView(u"&=#?/; "))
        fuzzCheck(!value.contains(c), "the printer ID escapes its query value");
    QByteArray expected = printerId.toUtf8();
    expected.truncate(expected.indexOf('\0') < 0 ? expected.size() : expected.indexOf('\0'));
    QByteArray encoded = value.toLatin1();
    encoded.replace('+', ' ');
    fuzzCheck(QByteArray::fromPercentEncoding(encoded) == expected,
              "the printer ID does not decode back");
}

// A confirm item's texts from command 15 fit their byte capacities in GBK and end at a
// character boundary: each is the start of its field's whole GBK form and reads back to itself.
void checkPushEntry(const Command& command) {
    const PushEntry entry = PushEntry::fromCommand(command);
    const struct {
        const QByteArray& stored;
        int field;
        int capacity;
    } texts[] = {
        {entry.ServerHost, 3, PushEntry::kServerHostBytes},
        {entry.AcceptName, 5, PushEntry::kAcceptNameBytes},
        {entry.ButtonName, 6, PushEntry::kButtonNameBytes},
        {entry.Content, 7, PushEntry::kContentBytes},
        {entry.ButtonCaption, 9, PushEntry::kButtonCaptionBytes},
        {entry.ConfirmFlag, 10, PushEntry::kConfirmFlagBytes},
        {entry.ConfirmText, 11, PushEntry::kConfirmTextBytes},
    };
    for (const auto& t : texts) {
        fuzzCheck(t.stored.size() <= t.capacity, "a confirm text is longer than its capacity");
        fuzzCheck(Text::unicodeToAnsi(command.field(t.field)).startsWith(t.stored),
                  "a confirm text is not the start of its field");
        fuzzCheck(Text::unicodeToAnsi(Text::ansiToUnicode(t.stored)) == t.stored,
                  "a confirm text was cut inside a character");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkCommand(text);
    checkPushEntry(Command::fromMessage(text));
    checkParameters(text);
    checkRequest(GetFieldStr(text, QStringLiteral("<p>"), 2));
    return 0;
}
