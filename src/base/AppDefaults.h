#pragma once

#include <QString>

// The values the agent uses where its configuration names none, in one place.
namespace AppDefaults {

// The program version: window title, About box, update check, command 14. It is the project's
// VERSION in CMakeLists.txt, which the build passes on as ZEB_VERSION.
inline const QString kVersion = QStringLiteral(ZEB_VERSION);

// The application's title: the caption of its standard message boxes, and the main window's
// title between the banner and the version.
inline const QString kApplicationTitle = QStringLiteral("ZEB通用前端服务器");

// The vendor banner at the head of the window title.
inline const QString kBanner = QStringLiteral("www.example.com");

// Base URLs (scheme, host and port, no closing "/"): the local sandbox.
inline const QString kPrinterInfoUrl = QStringLiteral("http://127.0.0.1:8090");
inline const QString kUpdateUrl = QStringLiteral("http://127.0.0.1:8090");

// Seconds after which the timed popup closes itself.
inline const QString kCloseWindow = QStringLiteral("10");

// Time-outs of every HTTP request: to connect, and in all.
constexpr int kHttpConnectTimeoutMs = 10'000;
constexpr int kHttpTotalTimeoutMs = 30'000;

// Time-out of a connection attempt to a network printer.
constexpr int kPrinterConnectTimeoutMs = 20'000;

} // namespace AppDefaults
