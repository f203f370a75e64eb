#pragma once

#include "print/PageCanvas.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class MainLog;

// One preview control of the editor's sheet: the rectangle of one script line's command, in
// the sheet's coordinates, and its drawing.
struct PreviewControl {
    QString name; // the command name
    int line = 0; // the script line it stands for (from 0), the control's tag
    int left = 0;
    int top = 0;
    int width = 0; // as worked out; negative sizes give an empty control
    int height = 0;
    int lineWidth = 0; // the pen width, or the font size in points of D_TEXT
    QString text;      // the text, barcode content or QR content it draws
    // width × height, the drawing in black on a transparent ground; null when the control has
    // no size, is too large to draw, or its name has no drawing.
    QImage image;
};

// What one rebuild of the editor gives: the preview controls, the result script made of the
// lines before the first one that could not be read, and that script's page.
struct ScriptRebuild {
    std::vector<PreviewControl> controls;
    QString resultScript;
    int stoppedAtLine = -1; // the line that stopped the rebuild; -1 when every line was read
    RenderResult render;
    QImage page; // the rows of the page (null for a page height of 0)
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

    // The preview of one command (the text before the line's "$"): nullopt when a field cannot
    // be read or its drawing cannot be made; an empty inner value for SET_Y, which only sets
    // BaseY.
    [[nodiscard]] std::optional<std::optional<PreviewControl>> ExecAOrder(const QString& AaOrder,
                                                                          int MemoLineNumber);

    // Rebuilds the previews and the result page from the script's lines, stopping silently at
    // the first line that cannot be read.
    [[nodiscard]] ScriptRebuild ExecAllOrder(const QStringList& lines);

    // The running vertical position while the previews are built.
    [[nodiscard]] int BaseY() const { return m_baseY; }

    // The text before a line's first "$".
    [[nodiscard]] static QString commandOf(const QString& line);
    // The status strip while a preview control is dragged.
    [[nodiscard]] static QString dragStatusText(int top, int left);

    // The drawing of a preview control of that name and size; nullopt when it cannot be made
    // (a barcode or QR content that does not encode, a font size out of range).
    [[nodiscard]] static std::optional<QImage>
    drawPreview(const QString& name, int width, int height, int lineWidth, const QString& text);

private:
    MainLog* m_log;
    QStringList m_drawData;
    int m_baseY = 0;
    PageCanvas m_canvas; // Image2's canvas: its pen width carries over between rebuilds
};
