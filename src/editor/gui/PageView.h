#pragma once

#include <QImage>
#include <QWidget>

// The result page as the network print would print it: `rows` rows, of which the painted ones
// are an image made beforehand (off the window's thread) and the rows below it white, so a tall
// page costs no picture of its whole height.
class PageView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageView)

public:
    explicit PageView(QWidget* parent = nullptr);

    // Shows a page of `rows` rows whose top rows are `painted` (the rows below it are white),
    // or nothing for a null image.
    void showPage(QImage painted, int rows);
    [[nodiscard]] bool hasPage() const { return !m_painted.isNull() && m_rows > 0; }
    // The page as shown, whole (null without a page).
    [[nodiscard]] QImage pageImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_painted;
    int m_rows = 0;
};
