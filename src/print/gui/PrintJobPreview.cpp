/*
 * Turns a stored print job into a page image with a text above it, and keeps the image fitted to
 * the window. showRecord and showNothing replace both parts together. m_page holds the page at its
 * rendered size, and fitPage derives the shown pixmap from it after a new record and after a
 * resize, so repeated resizing loses no detail.
 */
#include "print/gui/PrintJobPreview.h"

#include "gui/WindowFrame.h"
#include "print/PrintedPreview.h"

#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

PrintJobPreview::PrintJobPreview(QWidget* parent)
    : QDialog(parent)
    , m_details(new QLabel(this))
    , m_scroll(new QScrollArea(this))
    , m_picture(new QLabel) {
    setWindowFrame(*this, QStringLiteral("小票预览"), FrameStyle::Sizeable, QSize(460, 640),
                   Placement::ScreenCentre);
    setObjectName(QStringLiteral("PrintJobPreview"));
    m_details->setObjectName(QStringLiteral("Details"));
    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_picture->setObjectName(QStringLiteral("Page"));
    m_picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_picture->setBackgroundRole(QPalette::Dark);
    // The scroll area takes ownership of m_picture, which is why that label is created without a
    // parent.
    m_scroll->setWidget(m_picture);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setBackgroundRole(QPalette::Dark);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_details);
    layout->addWidget(m_scroll, 1);
    showNothing();
}

void PrintJobPreview::showRecord(const PrintErrorRecord& record, const QString& timeLabel) {
    const PrintJobFields job = PrintErrorList::fieldsOf(record.entry);
    const PrintedPreview::Page page = PrintedPreview::render(job.script, job.width);
    QString text = PrintedPreview::describe(record, timeLabel);
    if (!page.error.isEmpty())
        text += QStringLiteral("\n") + page.error;
    if (page.pageHeight <= 0)
        text += QStringLiteral("\n这个作业没有可打印的内容");
    m_details->setText(text);
    m_page = page.image;
    m_picture->setText(QString());
    fitPage();
    m_scroll->verticalScrollBar()->setValue(0);
}

void PrintJobPreview::showNothing() {
    m_details->setText(m_hint);
    // The stored page goes too; otherwise the next resize would bring the old picture back through
    // fitPage.
    m_page = QImage();
    m_picture->setPixmap(QPixmap());
}

QString PrintJobPreview::details() const {
    return m_details->text();
}

void PrintJobPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fitPage();
}

void PrintJobPreview::fitPage() {
    if (m_page.isNull()) {
        m_picture->setPixmap(QPixmap());
        return;
    }
    const int room = m_scroll->viewport()->width() - 2;
    // Only a page wider than the room is scaled. With a viewport of 442 the room is 440: a page
    // 576 wide shrinks to 440, one 384 wide keeps its size. A room of zero or less, possible in a
    // very small window, leaves the page unscaled.
    const QImage shown = m_page.width() > room && room > 0
                             ? m_page.scaledToWidth(room, Qt::SmoothTransformation)
                             : m_page;
    m_picture->setPixmap(QPixmap::fromImage(shown));
}
