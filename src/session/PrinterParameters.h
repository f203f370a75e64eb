#pragma once

#include <QString>

#include <cstdint>

// The printer-parameter service's reply: 15 fields separated by "<p>", the first "ok".
struct PrinterParameters {
    QString status;            // field 1; the reply is accepted only when it is exactly "ok"
    QString PrinterID;         // 2
    QString IP;                // 3: IM server host
    std::int32_t Port = 9101;  // 4
    QString WX_ID;             // 5
    QString WX_IP;             // 6
    QString WX_Port;           // 7
    std::uint32_t WX_CSID = 0; // 8
    QString WX_Token;          // 9
    QString WX_Password;       // 10
    QString APP_ID;            // 11
    QString APP_PageName;      // 12
    QString APP_MM;            // 13
    QString GIS_IP;            // 14
    QString GIS_Port;          // 15

    [[nodiscard]] bool accepted() const { return status == QStringLiteral("ok"); }

    // Splits a reply; missing fields read as empty texts, numbers fall back to their defaults.
    [[nodiscard]] static PrinterParameters parse(const QString& reply);
};

// The parameter request for one printer ID below a base URL. The ID is percent-encoded, so an
// ID holding "&" or "/" cannot change the request.
[[nodiscard]] QString printerInfoUrl(const QString& baseUrl, const QString& printerId);

// GetVarInfo: fetches the reply for one printer ID; "error" on any failure (no connection,
// time-out, an HTTP error status, a body that is not UTF-8).
// `reason`, when given, receives what went wrong.
[[nodiscard]] QString GetVarInfo(const QString& baseUrl, const QString& APrinterID,
                                 int connectTimeoutMs, int totalTimeoutMs,
                                 QString* reason = nullptr);
