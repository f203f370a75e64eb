#pragma once

#include <QPoint>
#include <QScrollArea>

#include <functional>
#include <unordered_map>
#include <utility>

class QLabel;
struct PreviewControl;
struct ScriptRebuild;

// The editor's sheet (ScrollBox1): a preview control per command on white, made only for the
// controls in view (and a margin of one view around it), at most kMaxShownControls of them.
// Controls are dragged to find coordinates and double-clicked to edit their commands.
class PreviewSheet final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewSheet)

public:
    // The script lines in view of the text (first, last): their controls come first when more
    // are in view than are shown.
    using LinesInViewFn = std::function<std::pair<int, int>()>;

    static constexpr int kMaxShownControls = 1000;

    PreviewSheet(LinesInViewFn linesInView, QWidget* parent = nullptr);

    // Shows the controls of `rebuild` (which must stay until the next call), destroying the
    // old ones.
    void showRebuild(const ScriptRebuild& rebuild);
    // Places the controls again if some in view had to be left out (the text was scrolled).
    void linesInViewChanged();

signals:
    // A control was dragged to (top, left) of the sheet.
    void dragged(int top, int left);
    // A control was double-clicked; `line` is its script line.
    void doubleClicked(int line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeControlsInView();
    void DeleteControl();
    QLabel* GetImageControl(const PreviewControl& control);
    void Image1MouseDown(QWidget& control, QPoint globalPos);
    void Image1MouseMove(QWidget& control, QPoint globalPos);

    LinesInViewFn m_linesInView;
    const ScriptRebuild* m_rebuild = nullptr;
    QWidget* m_sheet = nullptr;
    std::unordered_map<int, QLabel*> m_shown; // control index -> its widget

    int CreateControlNumber = 0;
    bool StartMove = false;
    int controlx = 0;
    int controly = 0;
};
