#pragma once

#include "print/DrawOps.h"

#include <QImage>
#include <QString>

#include <stop_token>
#include <vector>

// The outcome of one render.
struct RenderResult {
    enum class Outcome {
        Rendered,     // the whole script was drawn
        ScriptFailed, // a command failed; the rows drawn before it stay
        NoCanvas,     // no canvas of the requested size can be had; nothing was drawn
        Stopped,      // a stop was requested before the end; nothing kept, the pen width as it was
    };
    Outcome outcome = Outcome::Rendered;
    int pageHeight = 0; // rows from the top that hold the page; 0: nothing to print
    // The main-log line of a failure: "<script line>:<message>", or why no canvas could be had.
    QString error;
    [[nodiscard]] bool ok() const { return outcome == Outcome::Rendered; }
    [[nodiscard]] bool hasCanvas() const { return outcome != Outcome::NoCanvas; }
};

// The page canvas of one image (the main window's Image1, the editor's preview). A render lays
// the script out into draw operations; rows are painted on demand, so a canvas of any height
// costs only the rows a caller asks for. The pen width carries over from render to render.
class PageCanvas final {
public:
    // Widths above this cannot be sent to a printer (the column count of ESC * is 16 bits).
    static constexpr int kMaxWidth = 65535;

    PageCanvas() = default;
    PageCanvas(const PageCanvas&) = delete;
    PageCanvas& operator=(const PageCanvas&) = delete;

    // GetAImageFromInfo: renders `info` on an imageW × imageH canvas and returns the page
    // height (0: nothing to print). Does not log: the caller writes the error to the main
    // log. A width outside 0 to kMaxWidth or a negative height gives NoCanvas and renders
    // nothing (the previous page is dropped). A stop requested through `stop` ends the render
    // early with Stopped: the page is empty and the pen width stays as it was.
    [[nodiscard]] RenderResult render(const QString& info, int imageW, int imageH,
                                      std::stop_token stop = {});

    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    [[nodiscard]] int pageHeight() const { return m_pageHeight; }
    // The pen width the next render starts with (1 on a new canvas).
    [[nodiscard]] int penWidth() const { return m_penWidth; }

    // Paints rows [firstRow, firstRow + target.height()) of the last render into `target`
    // (width() wide, Format_RGB32), identical to those rows of a full canvas. Rows outside the
    // canvas are white. A stop requested through `stop` leaves the rows partly painted.
    void paintRows(QImage& target, int firstRow, std::stop_token stop = {}) const;

    // Rows 0 .. pageHeight-1 as one Format_RGB32 image (PNG output, driver printing); a null
    // image when the page is empty or too large to hold.
    [[nodiscard]] QImage pageImage() const;

private:
    std::vector<DrawOp> m_ops;
    int m_width = 0;
    int m_height = 0;
    int m_pageHeight = 0;
    int m_penWidth = 1;
};
