#pragma once

#include "print/PrintErrorList.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QScrollArea;

// The window "小票预览": a kept job's page as the printer would print it, scaled to the window's
// width (never enlarged), with its printer, port, width and the time it failed above it.
class PrintJobPreview final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrintJobPreview)

public:
    explicit PrintJobPreview(QWidget* parent = nullptr);

    // Shows `record`'s job, its time under `timeLabel` (PrintedPreview::describe).
    void showRecord(const PrintErrorRecord& record,
                    const QString& timeLabel = QStringLiteral("失败时间"));
    // Nothing selected: an empty page and the hint (setHint).
    void showNothing();
    void setHint(const QString& hint) { m_hint = hint; }

    [[nodiscard]] QString details() const;
    [[nodiscard]] const QImage& page() const { return m_page; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitPage();

    QLabel* m_details = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_picture = nullptr;
    QImage m_page;
    QString m_hint = QStringLiteral("请在打印错误列表中选择一个作业");
};
