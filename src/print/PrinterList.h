#pragma once

#include <QString>
#include <QStringList>

// The installed driver printers, as the platform's print system lists them. A seam, so tests
// and the logic layer need no print system.
class PrinterList {
public:
    virtual ~PrinterList() = default;

    // The names of the installed printers, in the print system's order.
    [[nodiscard]] virtual QStringList names() const = 0;
    // The system's default printer; empty when there is none.
    [[nodiscard]] virtual QString defaultName() const = 0;
};
