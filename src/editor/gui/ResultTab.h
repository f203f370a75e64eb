#pragma once

#include <QImage>
#include <QWidget>

class PageView;
class QLabel;
struct ScriptRebuild;

// The "结果" tab: the result page as the network print would print it (ScrollBox2 holding
// Image2), under the words of its failure or of the network print's refusal.
class ResultTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResultTab)

public:
    explicit ResultTab(QWidget* parent = nullptr);

    // Shows a rendered rebuild's result: its failure, and `page`, the page's painted rows
    // (PrintDataEditor::paintResult), when the page is shown.
    void showResult(const ScriptRebuild& rebuild, const QImage& page);
    // The page as shown, whole (null without one).
    [[nodiscard]] QImage pageImage() const;

private:
    QLabel* m_failure = nullptr;
    PageView* Image2 = nullptr;
};
