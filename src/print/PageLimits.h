#pragma once

// The limits of a printed page, shared by everything that makes, sends or reads one: the
// network print, zeb-render and the ESC/POS decoder of the virtual printer.
namespace PageLimits {

// The tallest page that is printed: ten canvases (the page bitmap that could be made). A page
// this tall is a bad script; sending it would hold the window for as long as the printer feeds.
inline constexpr int kMaxPageRows = 100'000;

// Rows of one ESC * 33 bit image (24-dot double density): a page is sent in whole bands.
inline constexpr int kBandRows = 24;

// The rows a printer feeds for a page of `pageRows` rows: height div 24 + 1 bands.
[[nodiscard]] constexpr int printedRows(int pageRows) {
    return (pageRows / kBandRows + 1) * kBandRows;
}

// The rows a printer feeds for the tallest page.
inline constexpr int kMaxPrintedRows = printedRows(kMaxPageRows);

} // namespace PageLimits
