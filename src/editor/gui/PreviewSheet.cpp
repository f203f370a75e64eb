/*
 * Shows a rebuild's controls as labels on a white sheet, making only those chosen for the part in
 * view. showRebuild, scrolling and resizing lead to placeControlsInView, which keeps, makes or
 * deletes labels. Those of the last rebuild wait in m_lastRebuild during showRebuild, so equal
 * drawings can be used again. Mouse events of the labels pass through eventFilter, which moves a
 * label or reports a double click.
 */
#include "editor/gui/PreviewSheet.h"

#include "editor/PrintDataEditor.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>

PreviewSheet::PreviewSheet(LinesInViewFn linesInView, QWidget* parent)
    : QScrollArea(parent)
    , m_linesInView(std::move(linesInView)) {
    setObjectName(QStringLiteral("ScrollBox1"));
    horizontalScrollBar()->setSingleStep(44);
    verticalScrollBar()->setSingleStep(35);
    setBackgroundRole(QPalette::Base);
    m_sheet = new QWidget;
    m_sheet->setObjectName(QStringLiteral("Sheet"));
    m_sheet->setAutoFillBackground(true);
    QPalette white = m_sheet->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_sheet->setPalette(white);
    setWidget(m_sheet);
    viewport()->installEventFilter(this); // a new size brings other controls in view
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] { placeControlsInView(); });
}

// Keeps a pointer to `rebuild`, so the caller must keep it alive until the next call. The old
// labels are set aside first, because indices of the last rebuild mean nothing in the new one.
void PreviewSheet::showRebuild(const ScriptRebuild& rebuild) {
    m_rebuild = &rebuild;
    for (const auto& [index, shown] : m_shown)
        m_lastRebuild.emplace(shown.drawing, shown.widget);
    m_shown.clear();
    m_sheet->resize(rebuild.sheetSize(viewport()->size()));
    placeControlsInView();
    // What widgetFor did not take has no matching control in view and goes now, so m_lastRebuild
    // is empty outside this method.
    for (const auto& [drawing, widget] : m_lastRebuild)
        delete widget;
    m_lastRebuild.clear();
}

void PreviewSheet::linesInViewChanged() {
    // Below the limit the choice is left as it stands, and scrolling the script costs nothing.
    if (m_shown.size() >= size_t(kMaxShownControls))
        placeControlsInView();
}

void PreviewSheet::placeControlsInView() {
    if (!m_rebuild)
        return;
    // With a view of 500 by 400 scrolled to (0, 100), the area below runs from (-500, -300) and is
    // 1500 by 1200.
    const QSize view = viewport()->size();
    const QRect inView(horizontalScrollBar()->value(), verticalScrollBar()->value(), view.width(),
                       view.height());
    // One view of margin on every side: a short scroll finds its controls there.
    const QRect area = inView.adjusted(-view.width(), -view.height(), view.width(), view.height());
    // Without a callback the range 0 to -1 is empty, so no line counts as in view.
    const auto [first, last] = m_linesInView ? m_linesInView() : std::pair(0, -1);
    std::unordered_map<int, Shown> shown;
    for (const int index :
         m_rebuild->controlsToShow(area, first, last, size_t(kMaxShownControls))) {
        const auto found = m_shown.find(index);
        if (found != m_shown.end()) {
            shown.emplace(index, found->second);
            // Taken out of m_shown as it is carried over, so what is left there after the loop has
            // gone out of the area and is deleted.
            m_shown.erase(found);
        } else {
            const PreviewControl& control = m_rebuild->controls[size_t(index)];
            shown.emplace(index, Shown{widgetFor(control), drawingKey(control)});
        }
    }
    for (const auto& [index, widget] : m_shown)
        delete widget.widget;
    m_shown = std::move(shown);
}

// Finds a label with the same drawing from the last rebuild, saving a new picture. While scrolling
// there are none, and a new one is made.
QLabel* PreviewSheet::widgetFor(const PreviewControl& control) {
    const auto found = m_lastRebuild.find(drawingKey(control));
    if (found == m_lastRebuild.end())
        return GetImageControl(control);
    QLabel* image = found->second;
    m_lastRebuild.erase(found);
    place(*image, control);
    image->raise(); // above the ones before it, as a new one would be
    return image;
}

// Position and line are left out on purpose: place() sets them anew, so a control that only moved
// keeps its label. The separator keeps 1 and 23 apart from 12 and 3.
QString PreviewSheet::drawingKey(const PreviewControl& control) {
    return QStringList{control.name,
                       QString::number(control.width),
                       QString::number(control.height),
                       QString::number(control.lineWidth),
                       control.text,
                       control.fault}
        .join(u'\x1f');
}

// Names the widget as the next control made, and puts it where the control stands.
void PreviewSheet::place(QLabel& image, const PreviewControl& control) {
    image.setObjectName(QStringLiteral("MyCreateControl_") +
                        QString::number(CreateControlNumber++));
    // The script line, read back on a double click. It must be renewed on reuse, as lines may have
    // been added above.
    image.setProperty("tag", control.line);
    image.setGeometry(control.left, control.top, std::max(control.width, 0),
                      std::max(control.height, 0));
}

QLabel* PreviewSheet::GetImageControl(const PreviewControl& control) {
    auto* image = new QLabel(m_sheet);
    place(*image, control);
    image->setCursor(Qt::PointingHandCursor);
    image->setAttribute(Qt::WA_TranslucentBackground);
    const QImage drawing = PrintDataEditor::drawControl(control);
    // Without a drawing the label stays empty but still takes the mouse.
    if (!drawing.isNull())
        image->setPixmap(QPixmap::fromImage(drawing));
    image->installEventFilter(this);
    // A child added to a parent already visible stays hidden until shown.
    image->show();
    return image;
}

// Watches the viewport for resizing and the sheet's labels for the mouse. Resizing is still passed
// on to QScrollArea, while the handled mouse events end here.
bool PreviewSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::Resize && m_rebuild) {
        m_sheet->resize(m_rebuild->sheetSize(viewport()->size()));
        placeControlsInView();
        return QScrollArea::eventFilter(watched, event);
    }
    auto* control = qobject_cast<QLabel*>(watched);
    if (!control || control->parentWidget() != m_sheet)
        return QScrollArea::eventFilter(watched, event);
    // Global positions, because the label moves under the pointer and its local coordinates would
    // shift with it.
    const auto globalPos = [event] {
        return static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        Image1MouseDown(*control, globalPos());
        return true;
    case QEvent::MouseMove:
        Image1MouseMove(*control, globalPos());
        return true;
    case QEvent::MouseButtonRelease:
        StartMove = false; // Image1MouseUp
        return true;
    case QEvent::MouseButtonDblClick:
        emit doubleClicked(control->property("tag").toInt());
        return true;
    default:
        return QScrollArea::eventFilter(watched, event);
    }
}

void PreviewSheet::Image1MouseDown(QWidget& control, QPoint globalPos) {
    StartMove = true;
    // The pointer's offset from the label: pressed at 300 with the label at 40 gives 260, so
    // moving to 310 puts it at 50.
    controlx = globalPos.x() - control.x();
    controly = globalPos.y() - control.y();
}

void PreviewSheet::Image1MouseMove(QWidget& control, QPoint globalPos) {
    if (!StartMove)
        return;
    // Moves the label alone. The control in the rebuild keeps its place, and the next rebuild puts
    // the label there again.
    control.move(globalPos.x() - controlx, globalPos.y() - controly);
    emit dragged(control.y(), control.x());
}
