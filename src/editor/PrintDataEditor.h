#pragma once

#include "print/PageCanvas.h"

#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

class MainLog;

// One preview control of the editor's sheet: the rectangle of one script line's command, in
// the sheet's coordinates. Its drawing is made only when the control comes into view
// (PrintDataEditor::drawControl), so a long script costs no picture per line.
struct PreviewControl {
    QString name; // the command name
    int line = 0; // the script line it stands for (from 0), the control's tag
    int left = 0;
    int top = 0;
    int width = 0; // as worked out; negative sizes give an empty control
    int height = 0;
    int lineWidth = 0; // the pen width, or the font size in points of D_TEXT
    QString text;      // the text, barcode content or QR content it draws
    // Why the control has no drawing although its command has one (its size does not fit, a
    // content that does not encode, a font size out of range); empty when it can be drawn.
    QString fault;
};

// What one rebuild of the editor gives: the preview controls, the result script made of the
// lines before the first one that could not be read, and how that script renders.
struct ScriptRebuild {
    std::vector<PreviewControl> controls;
    QString resultScript;
    int stoppedAtLine = -1; // the line that stopped the rebuild; -1 when every line was read
    bool stoppedAtEmptyLine = false; // that line is empty
    bool stoppedAtLastLine = false;  // that line is the last (an empty one closes the file)
    bool rendered = false;           // the result below has been worked out (renderResult)
    // A stop was requested before the rebuild (or its render) came to its end: what it holds
    // is incomplete and is not to be shown.
    bool stopped = false;
    RenderResult render;
    // What the result tab says instead of (or above) the page: the render failure, or why the
    // network print would refuse the page; empty when the page prints.
    [[nodiscard]] QString resultFailure() const;
    // The page can be shown: rows 1 .. render.pageHeight, no taller than a printed page.
    [[nodiscard]] bool pageShown() const;
    // The lines that have a fault, with the fault's text (in line order).
    [[nodiscard]] std::vector<std::pair<int, QString>> faults() const;

    // A line to mark in the script text: one that cannot be drawn, or the one that stopped
    // the rebuild (not an empty last line, the break that closes a file).
    struct LineMark {
        enum class Kind { Fault, Stop };
        int line = 0;
        Kind kind = Kind::Fault;
    };
    // At most `most` marks, the faults first.
    [[nodiscard]] std::vector<LineMark> marks(size_t most) const;
    // The status strip after the rebuild: the first line that could not be drawn or that
    // stopped the rebuild, and why; empty when there is none.
    [[nodiscard]] QString statusText() const;
    // The controls (their indexes) that lie in `area` of the sheet, a control of no size when
    // its corner does: those that are given widgets while that part of the sheet is in view.
    [[nodiscard]] std::vector<int> controlsIn(const QRect& area) const;
    // The controls in `area` that get widgets: all of them, or `most` with those of the
    // script lines first..last (the lines in view of the text) first.
    [[nodiscard]] std::vector<int> controlsToShow(const QRect& area, int first, int last,
                                                  size_t most) const;
    // The sheet's size to hold every control (at least `viewport`, at most what a widget can
    // be).
    [[nodiscard]] QSize sheetSize(QSize viewport) const;

private:
    // The rebuild stopped at a line that is marked and named: not at an empty last line.
    [[nodiscard]] bool stopIsShown() const;
};

// The print-data editor without its widgets: the command templates, the preview geometry and
// drawings, the rebuild of the result script and its rendering, and the turning of a command
// back into its template for editing.
class PrintDataEditor final {
public:
    // The result page's width and the canvas height of the renderer.
    static constexpr int kPageWidth = 800;
    static constexpr int kPageHeight = 10000;

    // `log` (when given) receives the render failures of the result page, as the main
    // window's renderer writes them.
    explicit PrintDataEditor(MainLog* log = nullptr);

    // The templates, one line per command: its name, "=", its template.
    [[nodiscard]] const QStringList& DrawData() const { return m_drawData; }
    // The template of a command name; empty when the name has none.
    [[nodiscard]] QString templateOf(const QString& name) const;
    // The command name of a tool button's tag (1 to 9); empty for any other tag.
    [[nodiscard]] static QString toolCommand(int tag);

    // The command's template with its current values as the defaults of the placeholders
    // (the template's own fields where it has no placeholder).
    [[nodiscard]] QString GetOldOrderString(const QString& str) const;

    // The preview of one command (the text before the line's "$"; of its commands the first
    // one): nullopt when a field is not an integer; an empty inner value for SET_Y, which only
    // sets BaseY. A control that cannot be drawn carries its fault.
    [[nodiscard]] std::optional<std::optional<PreviewControl>> ExecAOrder(const QString& AaOrder,
                                                                          int MemoLineNumber);

    // Rebuilds the previews and the result page from the script's lines, stopping silently at
    // the first line with a field that is not an integer. The page is laid out as the network
    // print lays it out (width kPageWidth, canvas kPageHeight) and painted only on demand.
    [[nodiscard]] ScriptRebuild ExecAllOrder(const QStringList& lines);
    // The two halves of ExecAllOrder: the previews and the result script, then the result
    // page (which the window works out only while its tab is in view). A stop requested
    // through `stop` ends either early, the rebuild marked stopped.
    [[nodiscard]] ScriptRebuild rebuildPreviews(const QStringList& lines,
                                                const std::stop_token& stop = {});
    void renderResult(ScriptRebuild& rebuild, const std::stop_token& stop = {});
    // The rows of the last rendered result page that hold drawings (rows 0 up to the page
    // height, at most the canvas height: the rows below are white), painted; a null image
    // when `rebuild` shows no page or a stop was requested.
    [[nodiscard]] QImage paintResult(const ScriptRebuild& rebuild,
                                     const std::stop_token& stop = {}) const;
    // Lets the last result page's layout go (a long script's takes much memory, and time to
    // free); the pen width stays for the next render.
    void dropResultLayout();

    // The running vertical position while the previews are built.
    [[nodiscard]] int BaseY() const { return m_baseY; }

    // The text before a line's first "$".
    [[nodiscard]] static QString commandOf(const QString& line);
    // The status strip while a preview control is dragged.
    [[nodiscard]] static QString dragStatusText(int top, int left);

    // The drawing of a preview control: width × height, black on a transparent ground; a null
    // image for a control without one (no size, a fault, a name without a drawing).
    [[nodiscard]] static QImage drawControl(const PreviewControl& control);

private:
    // Why a control of that name, size and content cannot be drawn; empty when it can.
    [[nodiscard]] QString faultOf(const PreviewControl& control);

    MainLog* m_log;
    QStringList m_drawData;
    int m_baseY = 0;
    PageCanvas m_canvas; // Image2's canvas: its pen width carries over between rebuilds
    QHash<QString, QString> m_qrFaults; // QR contents already encoded: their fault, or empty
};
