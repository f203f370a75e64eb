/*
 * Fetches and decodes the parameter reply of one printer. GetVarInfo() builds the address with
 * printerInfoUrl() and returns the body as text, and a caller then hands that text to parse(),
 * which picks the fields by position. Failures travel as the text "error", so the details reach
 * the caller only through `reason`.
 */
#include "session/PrinterParameters.h"

#include "base/HttpClient.h"
#include "base/MyFunctions.h"

#include <QStringDecoder>

PrinterParameters PrinterParameters::parse(const QString& reply) {
    const QString p = QStringLiteral("<p>");
    auto field = [&](int n) { return GetFieldStr(reply, p, n); };
    PrinterParameters params;
    params.status = field(1);
    params.PrinterID = field(2);
    params.IP = field(3);
    // A port that is not a number becomes 9101, the same default as the member's.
    params.Port = Text::strToIntDef(field(4), 9101);
    params.WX_ID = field(5);
    params.WX_IP = field(6);
    params.WX_Port = field(7);
    // The cast wraps a negative number: -1 would be stored as 4294967295.
    params.WX_CSID = static_cast<std::uint32_t>(Text::strToIntDef(field(8), 0));
    params.WX_Token = field(9);
    params.WX_Password = field(10);
    params.APP_ID = field(11);
    params.APP_PageName = field(12);
    params.APP_MM = field(13);
    params.GIS_IP = field(14);
    params.GIS_Port = field(15);
    return params;
}

QString printerInfoUrl(const QString& baseUrl, const QString& printerId) {
    return baseUrl + QStringLiteral("/?Function=ZEBPrinterInfo&OrderType=get&PrinterID=") +
           URLEncodeUTF8(printerId);
}

QString GetVarInfo(const QString& baseUrl, const QString& APrinterID, int connectTimeoutMs,
                   int totalTimeoutMs, QString* reason) {
    Net::HttpOptions options;
    options.connectTimeoutMs = connectTimeoutMs;
    options.totalTimeoutMs = totalTimeoutMs;
    options.maxBodyBytes = 1024 * 1024; // a parameter reply is a few hundred bytes
    const Net::HttpResult result = Net::httpGet(printerInfoUrl(baseUrl, APrinterID), options);
    if (!result.ok) {
        if (reason)
            *reason = result.error;
        return QStringLiteral("error");
    }
    // The decoder converts only when its result is turned into a QString, so hasError() means
    // something only after `text` has been built.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(result.body);
    if (!decoder.hasError())
        return text;
    if (reason)
        *reason = QStringLiteral("参数服务的回答不是 UTF-8 文字");
    return QStringLiteral("error");
}
