#pragma once

#include <QPoint>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <unordered_map>
#include <utility>

class QLabel;
struct PreviewControl;
struct ScriptRebuild;

// The editor's sheet (ScrollBox1): a preview control per command on white, made only for the
// controls in view (and a margin of one view around it), at most kMaxShownControls of them. A
// rebuild gives a control drawn as one of the last rebuild's the widget that one had, so a
// rebuild after a key costs only the controls the key changed. Controls are dragged to find
// coordinates and double-clicked to edit their commands.
class PreviewSheet final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewSheet)

public:
    // The script lines in view of the text (first, last): their controls come first when more
    // are in view than are shown.
    using LinesInViewFn = std::function<std::pair<int, int>()>;

    static constexpr int kMaxShownControls = 1000;

    PreviewSheet(LinesInViewFn linesInView, QWidget* parent = nullptr);

    // Shows the controls of `rebuild` (which must stay until the next call) in place of the old
    // ones.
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
    // The widget of a control: one of the last rebuild's drawn alike, or a new one.
    QLabel* widgetFor(const PreviewControl& control);
    void place(QLabel& image, const PreviewControl& control);
    QLabel* GetImageControl(const PreviewControl& control);
    // What a control's drawing depends on (not where it stands).
    [[nodiscard]] static QString drawingKey(const PreviewControl& control);
    void Image1MouseDown(QWidget& control, QPoint globalPos);
    void Image1MouseMove(QWidget& control, QPoint globalPos);

    LinesInViewFn m_linesInView;
    const ScriptRebuild* m_rebuild = nullptr;
    QWidget* m_sheet = nullptr;
    struct Shown {
        QLabel* widget = nullptr;
        QString drawing; // drawingKey of its control
    };
    std::unordered_map<int, Shown> m_shown;                  // control index -> its widget
    std::unordered_multimap<QString, QLabel*> m_lastRebuild; // the widgets a rebuild may take

    int CreateControlNumber = 0;
    bool StartMove = false;
    int controlx = 0;
    int controly = 0;
};
