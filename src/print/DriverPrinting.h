#pragma once

#include <QString>

#include <stdexcept>

class PageCanvas;

// A driver print job that could not be carried out; the message names the printer and why.
class PrintError final : public std::runtime_error {
public:
    explicit PrintError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    [[nodiscard]] QString message() const { return m_message; }

private:
    QString m_message;
};

// Printing through an installed printer driver (MyPrint), which needs the platform's print
// system; the print module reaches it through this interface.
class DriverPrinting {
public:
    virtual ~DriverPrinting() = default;

    // Renders Info ImageW pixels wide on `canvas` and prints it as one page on the printer
    // named PrnName (rules of the implementation). Throws PrintError on failure.
    virtual void MyPrint(PageCanvas& canvas, const QString& PrnName, const QString& Info,
                         int ImageW) = 0;
};
