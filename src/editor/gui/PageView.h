#pragma once

#include <QWidget>

class PageCanvas;

// The result page as the network print would print it: rows 0 .. height-1 of a page canvas,
// painted only where they are in view, so a tall page costs no picture of its whole height.
class PageView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageView)

public:
    explicit PageView(QWidget* parent = nullptr);

    // Shows the first `rows` rows of `canvas` (which must outlive the view), or nothing for
    // none.
    void showPage(const PageCanvas* canvas, int rows);
    [[nodiscard]] bool hasPage() const { return m_canvas && m_rows > 0; }
    // The page as shown, whole (null without a page).
    [[nodiscard]] QImage pageImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const PageCanvas* m_canvas = nullptr;
    int m_rows = 0;
};
