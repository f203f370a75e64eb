/*
 * Passes both questions straight to QPrinterInfo and keeps no copy.
 */
#include "print/gui/QtPrinterList.h"

#include <QPrinterInfo>

QStringList QtPrinterList::names() const {
    return QPrinterInfo::availablePrinterNames();
}

QString QtPrinterList::defaultName() const {
    return QPrinterInfo::defaultPrinterName();
}
