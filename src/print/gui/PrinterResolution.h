#pragma once

#include <QString>

// The printer's own resolution in dots per inch, as the print system (CUPS) states it for the
// installed printer `printerName` (its "printer-resolution" default); 0 when it cannot be
// told. Qt Print Support sends a PDF of a fixed resolution of its own, so driver printing sets
// this one to make one device pixel one dot of the printer.
[[nodiscard]] int printerResolution(const QString& printerName);
