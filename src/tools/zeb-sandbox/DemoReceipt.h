#pragma once

#include <QString>

// The demo receipt the sandbox's IM server sends after each login: a command-1 frame (network
// print) addressed to the sandbox's virtual printer at `printerHost`:`printerPort`, 576 dots wide,
// with a shop receipt as its print script (title, items with prices, rules, a box, a Code 128
// barcode and a QR code).
[[nodiscard]] QString demoReceiptFrame(const QString& printerHost, int printerPort);

// The print script alone (no line breaks; no "$", "|", ";" or "," inside its texts).
[[nodiscard]] QString demoReceiptScript();
