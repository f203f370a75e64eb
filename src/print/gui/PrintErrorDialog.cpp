/*
 * Keeps a list widget in step with a PrintErrorList and turns clicks into calls on that list. Row
 * n shows record n, and each handler relies on this when it turns a row into a record or an id.
 * Handlers never change rows themselves: rows are filled once in the constructor, then follow
 * entryAdded and entryRemoved. A selection change sets the buttons and refreshes the preview if it
 * is visible. Messages and questions go through two replaceable functions.
 */
#include "print/gui/PrintErrorDialog.h"

#include "base/AppDefaults.h"
#include "gui/Questions.h"
#include "gui/WindowFrame.h"
#include "gui/WindowStacking.h"
#include "print/gui/PrintJobPreview.h"

#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

// Tries the right side first, with a gap of 8. A list at 100, 635 wide, puts a window of 400 at x
// = 743, ending at 1143. In a room 1000 wide from 0 that does not fit, and the left side would
// give -308, so x becomes 0 and the window overlaps the list. In both directions the outer max
// wins, so a window too big for the room keeps its top-left corner visible.
QPoint TForm4::besideList(const QRect& list, const QSize& window, const QRect& room) {
    int x = list.left() + list.width() + 8;
    if (x + window.width() > room.left() + room.width())
        x = std::max(room.left(), list.left() - 8 - window.width());
    // Below the list's top, but never past the screen's bottom.
    const int y =
        std::max(room.top(), std::min(list.top(), room.top() + room.height() - window.height()));
    return {x, y};
}

TForm4::TForm4(PrintErrorList& list, PrintErrorList::PrintFn print, QWidget* parent)
    : QDialog(parent)
    , m_list(list)
    , m_print(std::move(print))
    , ListBox1(new QListWidget(this))
    , BitBtn1(new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload),
                              QStringLiteral("再次打印"), this))
    , BitBtn2(new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                              QStringLiteral("关闭"), this))
    , BitBtn3(new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                              QStringLiteral("查看小票"), this))
    , m_printAll(new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload),
                                 QStringLiteral("全部重打"), this))
    , m_delete(new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("删除"),
                               this)) {
    setWindowFrame(*this, QStringLiteral("打印错误列表"), FrameStyle::Dialog, QSize(635, 294),
                   Placement::OverParent);
    QFont dialogFont(QStringLiteral("Tahoma"));
    // In pixels, like the fixed geometries below, so the text keeps its proportion to the buttons.
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    // Handlers call these two members, not the dialogs directly, so setMessageFn() and setAskFn()
    // take effect at once.
    m_showMessage = [this](const QString& text) { showMessageBox(text); };
    m_ask = [this](const QString& text) { return Dialogs::askOkCancel(this, text); };

    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 8, 613, 243);
    // Several rows can be chosen for deleting and for m_printAll; BitBtn1 and the preview use just
    // the first item of the selection.
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // One short row a job (PrintErrorList::rowText), all of one height: a list of a thousand
    // receipts of 50 KB opens and grows without laying out a single script.
    ListBox1->setWordWrap(false);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setTextElideMode(Qt::ElideRight);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListBox1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TForm4::ListBox1Click);

    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(424, 260, 99, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(544, 260, 75, 25);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm4::BitBtn2Click);
    // Beside the list's own two buttons, at the free left end of their row.
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setGeometry(8, 260, 99, 25);
    // Push buttons in a QDialog are auto-default and would take Enter from BitBtn1 when focused.
    BitBtn3->setAutoDefault(false);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm4::BitBtn3Click);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TForm4::BitBtn3Click);
    m_printAll->setObjectName(QStringLiteral("PrintAllButton"));
    m_printAll->setGeometry(116, 260, 99, 25);
    m_printAll->setAutoDefault(false);
    connect(m_printAll, &QPushButton::clicked, this, &TForm4::printAllClick);
    m_delete->setObjectName(QStringLiteral("DeleteButton"));
    m_delete->setGeometry(224, 260, 75, 25);
    m_delete->setAutoDefault(false);
    connect(m_delete, &QPushButton::clicked, this, &TForm4::deleteClick);

    QStringList rows;
    rows.reserve(m_list.count());
    for (const PrintErrorRecord& record : m_list.records())
        rows << PrintErrorList::rowText(record);
    ListBox1->addItems(rows);
    connect(&m_list, &PrintErrorList::entryAdded, this, &TForm4::insertEntry);
    connect(&m_list, &PrintErrorList::entryRemoved, this, &TForm4::removeEntry);
    // These three need a selection; m_printAll stays enabled because it also works without one.
    BitBtn1->setEnabled(false);
    BitBtn3->setEnabled(false);
    m_delete->setEnabled(false);
}

QString TForm4::deleteQuestion(int count) {
    return QStringLiteral("删除选中的 %1 张小票吗?").arg(count);
}

QString TForm4::notDeletedText(int inFlight) {
    return QStringLiteral("%1 张小票正在自动打印，没有删除").arg(inFlight);
}

QString TForm4::notReprintedText(int inFlight) {
    return QStringLiteral("%1 张小票正在自动打印，没有重打").arg(inFlight);
}

void TForm4::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TForm4::hideEvent(QHideEvent* event) {
    // The preview belongs to the list: it goes when the list does.
    if (m_preview)
        m_preview->hide();
    QDialog::hideEvent(event);
}

// The buttons are disabled outright: clearing a selection that is already empty emits no signal,
// so ListBox1Click() would not run.
void TForm4::FormShow() {
    ListBox1->clearSelection();
    ListBox1->setCurrentRow(-1);
    BitBtn1->setEnabled(false);
    BitBtn3->setEnabled(false);
    m_delete->setEnabled(false);
}

void TForm4::ListBox1Click() {
    const bool selected = !ListBox1->selectedItems().isEmpty();
    BitBtn1->setEnabled(selected);
    BitBtn3->setEnabled(selected);
    m_delete->setEnabled(selected);
    updatePreview();
}

void TForm4::BitBtn3Click() {
    if (ListBox1->selectedItems().isEmpty())
        return;
    if (!m_preview) {
        // Created and placed once, then only hidden and shown, so it reopens where the user left
        // it. The window owns it as its parent.
        m_preview = new PrintJobPreview(this);
        placeBeside(*m_preview);
    }
    Stacking::showAbove(*m_preview, true);
    // Must follow the showing, since updatePreview() does nothing while the preview is hidden.
    updatePreview();
}

// Right of the list, or left of it when the screen has no room there, so that both can be seen;
// a screen smaller than the preview gets it shrunk to fit.
void TForm4::placeBeside(QWidget& window) const {
    const QRect list = frameGeometry();
    const QScreen* shown = screen();
    if (!shown)
        return;
    const QRect room = shown->availableGeometry();
    // The frame around the window: the title bar and borders, once it was shown (a guess before).
    const QSize frame =
        window.isVisible() ? window.frameGeometry().size() - window.size() : QSize(16, 40);
    // Shrinks, never enlarges. With a room of 1366 × 728 and the guessed frame of 16 × 40, a
    // window of 600 × 700 becomes 600 × 688, and besideList() gets 616 × 728 with the frame.
    const QSize fitting = window.size().boundedTo(room.size() - frame);
    window.resize(fitting);
    window.move(besideList(list, fitting + frame, room));
}

void TForm4::updatePreview() {
    if (!m_preview || !m_preview->isVisible())
        return;
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    const int index = selected.isEmpty() ? -1 : ListBox1->row(selected.first());
    // A row without a record empties the preview instead of reading past the end of the records.
    if (index < 0 || index >= m_list.count())
        m_preview->showNothing();
    else
        m_preview->showRecord(m_list.records().at(index));
}

void TForm4::BitBtn1Click() {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the index is used from here on: removeEntry() deletes items, so a pointer in `selected`
    // may dangle once reprint() has run.
    const int index = ListBox1->row(selected.first());
    switch (m_list.reprint(index, m_print)) {
    case PrintErrorList::ReprintResult::Failed:
        m_showMessage(QString::fromUtf16(kReprintFailedText));
        break;
    case PrintErrorList::ReprintResult::InFlight:
        m_showMessage(QString::fromUtf16(kInFlightText));
        break;
    case PrintErrorList::ReprintResult::Printed:
    case PrintErrorList::ReprintResult::NotNetwork:
        break;
    }
}

// Ids rather than rows, because each removal shifts the rows behind it: with rows 1 and 3 chosen,
// removing 1 moves the other job to row 2.
QStringList TForm4::selectedIds() const {
    QStringList ids;
    for (const QListWidgetItem* item : ListBox1->selectedItems())
        if (const int index = ListBox1->row(item); index >= 0 && index < m_list.count())
            ids << m_list.records().at(index).id;
    return ids;
}

void TForm4::printAllClick() {
    const QStringList ids = selectedIds();
    // Counted before printing, as the reprint can change the list. One message at most is shown,
    // and a failure outranks the jobs in flight. An empty selection is passed on as an empty id
    // list.
    const int inFlight = m_list.inFlightAmong(ids);
    if (m_list.reprintEach(ids, m_print) > 0)
        m_showMessage(QString::fromUtf16(kReprintFailedText));
    else if (inFlight > 0)
        m_showMessage(notReprintedText(inFlight));
}

void TForm4::deleteClick() {
    // Taken before the question, because the list can change while the box is open; the ids still
    // name the jobs the user chose. The count asked about includes jobs in flight, which are
    // reported afterwards.
    const QStringList ids = selectedIds();
    if (ids.isEmpty() || !m_ask(deleteQuestion(static_cast<int>(ids.size()))))
        return;
    if (const int inFlight = m_list.removeByHand(ids); inFlight > 0)
        m_showMessage(notDeletedText(inFlight));
}

void TForm4::BitBtn2Click() {
    close();
}

// The text is built from the record, as in the constructor, so the record must already be in the
// list when the signal arrives.
void TForm4::insertEntry(int index, const QString& /*entry*/) {
    if (index >= 0 && index < m_list.count())
        ListBox1->insertItem(index, PrintErrorList::rowText(m_list.records().at(index)));
}

// takeItem() hands over ownership, hence the delete; for a row that does not exist it gives
// nullptr, which is harmless. Any removal drops the whole selection, including one made of other
// jobs.
void TForm4::removeEntry(int index) {
    delete ListBox1->takeItem(index);
    // Nothing is selected after a reprint, so "再次打印" waits for the next choice.
    ListBox1->clearSelection();
    ListBox1->setCurrentRow(-1);
    // Called directly because clearing an empty selection emits nothing, and the buttons and
    // preview must still be brought up to date.
    ListBox1Click();
}

void TForm4::showMessageBox(const QString& text) {
    Dialogs::tell(this, Dialogs::MessageIcon::None, AppDefaults::kApplicationTitle, text);
}
