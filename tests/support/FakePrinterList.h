#pragma once

#include "print/PrinterList.h"

// Two installed printers, "HP" and "Zebra", the second the default.
class FakePrinterList final : public PrinterList {
public:
    QStringList names() const override { return {QStringLiteral("HP"), QStringLiteral("Zebra")}; }
    QString defaultName() const override { return QStringLiteral("Zebra"); }
};
