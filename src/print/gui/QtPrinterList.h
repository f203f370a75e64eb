#pragma once

#include "print/PrinterList.h"

// The printer list of Qt Print Support (CUPS on Linux), read afresh on every call.
class QtPrinterList final : public PrinterList {
public:
    [[nodiscard]] QStringList names() const override;
    [[nodiscard]] QString defaultName() const override;
};
