#pragma once

#include "print/DriverPrinting.h"
#include "print/PrintUi.h"
#include "session/StatusLine.h"

// Stand-ins for the windows and the driver printer, for benchmarks that run the print module
// without any: nothing is shown, asked or printed through a driver.
class NoStatus final : public StatusLine {
public:
    void setStatusText(int, const QString&) override {}
};

class NoPrintUi final : public PrintUi {
public:
    void restoreFromTray() override {}
    bool askReprint() override { return false; }
    void showPrintErrorList() override {}
};

class NoDriver final : public DriverPrinting {
public:
    void MyPrint(PageCanvas&, const QString&, const QString&, int) override {}
};
