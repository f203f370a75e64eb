/*
 * Asks CUPS for a printer's default resolution and converts it to whole dots per inch. cups()
 * resolves the needed functions once, and printerResolution calls them only when the whole set is
 * there. A missing library, an unknown printer or an absent attribute therefore ends in 0, not in
 * an error.
 */
#include "print/gui/PrinterResolution.h"

#include <QLibrary>

#include <cmath>
#include <cups/cups.h>

namespace {

// libcups is loaded at run time, as Qt's own CUPS support does, so the program does not need
// it to start; the declarations come from its header.
struct Cups {
    decltype(&cupsGetNamedDest) getNamedDest = nullptr;
    decltype(&cupsCopyDestInfo) copyDestInfo = nullptr;
    decltype(&cupsFindDestDefault) findDestDefault = nullptr;
    decltype(&ippGetResolution) getResolution = nullptr;
    decltype(&cupsFreeDestInfo) freeDestInfo = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;

    // All or nothing: one unresolved function makes the set unusable, the freeing functions
    // included, as a lookup without them would leak.
    [[nodiscard]] bool loaded() const {
        return getNamedDest && copyDestInfo && findDestDefault && getResolution && freeDestInfo &&
               freeDests;
    }
};

const Cups& cups() {
    // Initialised once, on the first call, and thread-safe by the language's rule for local
    // statics. A failed load is kept as well, so it is not tried again in this process.
    static const Cups library = [] {
        Cups c;
        QLibrary lib(QStringLiteral("cups"), 2);
        if (!lib.load())
            return c;
        c.getNamedDest =
            reinterpret_cast<decltype(c.getNamedDest)>(lib.resolve("cupsGetNamedDest"));
        c.copyDestInfo =
            reinterpret_cast<decltype(c.copyDestInfo)>(lib.resolve("cupsCopyDestInfo"));
        c.findDestDefault =
            reinterpret_cast<decltype(c.findDestDefault)>(lib.resolve("cupsFindDestDefault"));
        c.getResolution =
            reinterpret_cast<decltype(c.getResolution)>(lib.resolve("ippGetResolution"));
        c.freeDestInfo =
            reinterpret_cast<decltype(c.freeDestInfo)>(lib.resolve("cupsFreeDestInfo"));
        c.freeDests = reinterpret_cast<decltype(c.freeDests)>(lib.resolve("cupsFreeDests"));
        return c; // the library stays loaded for the life of the process
    }();
    return library;
}

} // namespace

int printerResolution(const QString& printerName) {
    const Cups& c = cups();
    if (!c.loaded() || printerName.isEmpty())
        return 0;
    cups_dest_t* dest =
        c.getNamedDest(CUPS_HTTP_DEFAULT, printerName.toUtf8().constData(), nullptr);
    if (dest == nullptr)
        return 0;
    int dpi = 0;
    // Two allocations are released separately: info by freeDestInfo, dest by freeDests with a
    // count of 1. The attribute belongs to info and has to be read before info is freed.
    if (cups_dinfo_t* info = c.copyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        if (ipp_attribute_t* attribute =
                c.findDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
            int yResolution = 0;
            ipp_res_t units = IPP_RES_PER_INCH;
            // Reads the first value. The vertical resolution is a required output, but the result
            // rests on the horizontal one alone.
            const int xResolution = c.getResolution(attribute, 0, &yResolution, &units);
            // Dots per centimetre are multiplied by 2.54 and rounded: 80 per cm gives 203.2, so
            // 203 dpi.
            dpi = units == IPP_RES_PER_CM ? static_cast<int>(std::lround(xResolution * 2.54))
                                          : xResolution;
        }
        c.freeDestInfo(info);
    }
    c.freeDests(1, dest);
    return dpi > 0 ? dpi : 0;
}
