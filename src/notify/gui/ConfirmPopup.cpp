/*
 * Shows the notices of a ConfirmList as rows above one button, and hands the selected notice's id
 * to a callback when the button is pressed or the row activated. The list's signals add and remove
 * rows, set the button's text and show or hide the window; the window itself never changes the
 * list. Each row carries its notice's id, which ties the two together whatever the row's position.
 */
#include "notify/gui/ConfirmPopup.h"

#include "base/LogLine.h"
#include "base/MyFunctions.h"
#include "gui/WindowFrame.h"
#include "notify/ConfirmList.h"

#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kItemHeight = 21;

} // namespace

TForm7::TForm7(QWidget* parent)
    : TForm7(std::make_unique<ConfirmList>(), nullptr, {}, parent) {}

TForm7::TForm7(ConfirmList& list, Push push, QWidget* parent)
    : TForm7(nullptr, &list, std::move(push), parent) {}

// m_ownList must stay declared before m_list, since members are initialised in that order and
// m_list refers to the owned list when there is one. Without an owned list, `list` must not be
// null.
TForm7::TForm7(std::unique_ptr<ConfirmList> own, ConfirmList* list, Push push, QWidget* parent)
    : QDialog(parent)
    , m_ownList(std::move(own))
    , m_list(m_ownList ? *m_ownList : *list)
    , m_push(std::move(push)) {
    setWindowFrame(*this, QString(), FrameStyle::Borderless, QSize(443, 319),
                   Placement::ScreenCentre);
    setModal(false);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setFrameShape(QFrame::NoFrame);
    ListBox1->setFont(yaHeiFont(16));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The system's tooltip background behind navy text.
    QPalette colours = ListBox1->palette();
    const QColor tooltip = colours.color(QPalette::ToolTipBase);
    const QColor navy(0x00, 0x00, 0x80);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Base, tooltip);
        colours.setColor(group, QPalette::Text, navy);
    }
    ListBox1->setPalette(colours);

    SpeedButton1 = new QPushButton(m_list.caption(), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setFlat(true);
    SpeedButton1->setFixedHeight(32);
    SpeedButton1->setFont(yaHeiFont(16));
    SpeedButton1->setAutoDefault(false);
    // Nothing is selected yet; updateButton() enables it once a row is.
    SpeedButton1->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ListBox1);
    layout->addWidget(SpeedButton1);

    // The signals tell only of later notices, so those already in the list get their rows here.
    // Doing this before connecting, in one go, leaves no notice out and adds none twice.
    for (const ConfirmList::Item& item : m_list.items())
        addItem(item.id, item.text);
    connect(&m_list, &ConfirmList::itemAdded, this,
            [this](const ConfirmList::Item& item) { addItem(item.id, item.text); });
    connect(&m_list, &ConfirmList::itemRemoved, this, &TForm7::removeItem);
    connect(&m_list, &ConfirmList::captionChanged, SpeedButton1, &QPushButton::setText);
    connect(&m_list, &ConfirmList::showingChanged, this, &TForm7::followShowing);
    connect(&m_list, &ConfirmList::pushingChanged, this, &TForm7::updateButton);
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TForm7::updateButton);
    connect(SpeedButton1, &QPushButton::clicked, this, &TForm7::SpeedButton1Click);
    // Enter on a selected notice (or a double-click on it) does what the button does.
    connect(ListBox1, &QListWidget::itemActivated, this, [this] {
        // Activating a row bypasses the button, so its enabled state is checked here; otherwise
        // Enter could ask for another push while one is under way.
        if (SpeedButton1->isEnabled())
            SpeedButton1Click();
    });
    // showingChanged reports later changes only; a list that is already showing opens the window
    // here.
    followShowing(m_list.isShowing());
}

TForm7::~TForm7() = default;

void TForm7::addItem(quint64 id, const QString& text) {
    // The list lays out a row's whole text at every selection change: a row holds no more than
    // a log line.
    auto* item = new QListWidgetItem(Log::cutLine(text), ListBox1);
    // A row shows what fits its width; its tooltip holds the whole notice, wrapped, cut as a
    // popup's text is.
    item->setToolTip(Qt::convertFromPlainText(
        Log::cutEntry(Text::splitLines(text, false)).join(u'\n'), Qt::WhiteSpaceNormal));
    item->setData(kIdRole, id);
    item->setSizeHint(QSize(0, kItemHeight));
}

// The selection is dropped even when the notice that went was not the selected one, so the
// operator has to select again before pushing.
void TForm7::removeItem(quint64 id) {
    for (int row = 0; row < ListBox1->count(); ++row) {
        if (ListBox1->item(row)->data(kIdRole).toULongLong() == id) {
            // takeItem() gives the row up to the caller, so it has to be deleted here.
            delete ListBox1->takeItem(row);
            break;
        }
    }
    // No item stays selected once its notice went.
    ListBox1->clearSelection();
    ListBox1->setCurrentItem(nullptr);
    updateButton();
}

void TForm7::followShowing(bool showing) {
    if (showing && !isVisible())
        show();
    else if (!showing && isVisible())
        hide();
}

void TForm7::updateButton() {
    // Both conditions are read afresh, because the call may come from a selection change, a push
    // starting or ending, or a removed row.
    SpeedButton1->setEnabled(!ListBox1->selectedItems().isEmpty() && !m_list.isPushing());
}

void TForm7::SpeedButton1Click() {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    // A window made without a callback has an empty m_push, and calling an empty std::function
    // throws.
    if (selected.isEmpty() || !m_push)
        return;
    m_push(selected.first()->data(kIdRole).toULongLong());
}
