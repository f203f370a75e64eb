/*
 * Shows a configuration file as a grid of keys and values, lets the operator change it, and writes
 * it back. N8Click runs the whole round: showing the dialog reads the file into m_rows and fills
 * the grid, the OK button settles encoding questions and accepts, and only then is the file
 * written and a reload offered. m_rows holds the data and the grid is a view of it, so each menu
 * action first takes the typed values into m_rows, changes the rows there, and refills the grid if
 * something changed.
 */
#include "editor/gui/ConfigEditor.h"

#include "gui/Questions.h"
#include "gui/WindowFrame.h"
#include "gui/WindowStacking.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

TForm6::TForm6(QString configPath, std::function<void()> reinitialise, QWidget* parent)
    : QDialog(parent)
    , m_configPath(std::move(configPath))
    , m_reinitialise(std::move(reinitialise))
    , m_showModal([](QDialog& dialog) { return Stacking::execAbove(dialog); })
    , m_askQuestion([this](const QString& text) { return Dialogs::askOkCancel(this, text); })
    , m_askKey([this] {
        // A cancelled question gives an empty key, the same as confirming an empty one; addRow
        // gets it either way.
        return Dialogs::askText(this, QStringLiteral("输入"), QStringLiteral("键"))
            .value_or(QString());
    })
    , m_askEncoding([this](TextEncoding current, const QString& characters, const QString& rows) {
        return Dialogs::askEncodingFor(this, current, characters, rows, QStringLiteral("返回编辑"));
    }) {
    setWindowFrame(*this, QStringLiteral("配置文件"), FrameStyle::Dialog, QSize(354, 330),
                   Placement::OverParent);
    setFont(yaHeiFont(12));

    VLE = new QTableWidget(0, 2, this);
    VLE->setObjectName(QStringLiteral("VLE"));
    VLE->setGeometry(0, 0, 354, 281);
    VLE->setHorizontalHeaderLabels({QStringLiteral("键"), QStringLiteral("值")});
    VLE->verticalHeader()->hide();
    VLE->verticalHeader()->setDefaultSectionSize(22);
    // The columns take 104 + 244 = 348 of the grid's 354 pixels, which leaves a little room for
    // its frame.
    VLE->setColumnWidth(0, 104);
    VLE->setColumnWidth(1, 244);
    VLE->setSelectionMode(QAbstractItemView::SingleSelection);
    VLE->setContextMenuPolicy(Qt::CustomContextMenu);
    // SelectRow counts grid rows from 1, so table row 2 is remembered as 3, and a current cell
    // that goes away (row -1) gives 0, no row. While the code itself moves the current cell,
    // m_fillingGrid keeps the remembered row out of it.
    connect(VLE, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        if (!m_fillingGrid)
            VLESelectCell(column, row + 1);
    });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const auto addItem = [this](const char* name, const char16_t* caption, void (TForm6::*slot)()) {
        QAction* action = PopupMenu1->addAction(QString::fromUtf16(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
    };
    addItem("N1", u"增加一行", &TForm6::N1Click);
    addItem("N2", u"删除选中行", &TForm6::N2Click);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N3"));
    addItem("N4", u"打印机信息获取地址参数", &TForm6::N4Click);
    addItem("N5", u"提示窗口显示时间", &TForm6::N5Click);
    connect(VLE, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { PopupMenu1->popup(VLE->viewport()->mapToGlobal(pos)); });

    BitBtn1 = new QPushButton(QStringLiteral("确定"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(96, 292, 75, 28);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm6::BitBtn1Click);
    BitBtn2 = new QPushButton(QStringLiteral("取消"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(186, 292, 75, 28);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// The file is read when the dialog is shown, not when it is constructed, so edits dropped by a
// cancel do not come back at the next opening.
void TForm6::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TForm6::FormShow() {
    m_rows.load(m_configPath);
    fillGrid();
    if (m_rows.state() == ConfigFile::State::Unreadable)
        showMessage(QStringLiteral("配置文件无法读取，不能修改 : ") + m_rows.readError());
}

void TForm6::fillGrid() {
    const QList<ConfigEditorRows::Row>& rows = m_rows.rows();
    m_fillingGrid = true;
    // Going through zero rows deletes the old items, which the table owns, before new ones are
    // set.
    VLE->setRowCount(0);
    VLE->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        auto* key = new QTableWidgetItem(rows[i].key);
        key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable); // keys are not edited
        VLE->setItem(i, 0, key);
        VLE->setItem(i, 1, new QTableWidgetItem(rows[i].value));
    }
    // No row is highlighted after a refill, so none is remembered: "删除选中行" deletes only a
    // row the operator can see highlighted.
    VLE->setCurrentIndex(QModelIndex());
    VLE->clearSelection();
    // Cleared by hand, because the handler of currentCellChanged is silent while m_fillingGrid is
    // set.
    SelectRow = 0;
    m_fillingGrid = false;
}

void TForm6::takeGrid() {
    // Leaving the current cell commits a value still being typed; the cell is then current
    // again, so the remembered row stays, and the highlight stays as it was.
    m_fillingGrid = true;
    QItemSelectionModel* selection = VLE->selectionModel();
    const QModelIndex current = selection->currentIndex();
    selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    if (current.isValid())
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    m_fillingGrid = false;
    // Grid row i is written to row i of m_rows, so the two must have the same rows in the same
    // order; this is why a change to the rows is followed by fillGrid().
    for (int i = 0; i < VLE->rowCount(); ++i)
        if (const QTableWidgetItem* value = VLE->item(i, 1))
            m_rows.setValue(i, value->text());
}

void TForm6::N1Click() {
    // The typed values must reach m_rows before the refill, which rebuilds the cells from it and
    // would otherwise lose them. The other menu actions keep the same order.
    takeGrid();
    if (m_rows.addRow(m_askKey()))
        fillGrid();
}

void TForm6::N2Click() {
    takeGrid();
    // The remembered row stays current after a Ctrl-click takes its highlight away: only a row
    // still highlighted is deleted.
    if (!rowIsHighlighted(SelectRow - 1))
        return;
    if (m_rows.deleteGridRow(SelectRow))
        fillGrid();
}

bool TForm6::rowIsHighlighted(int row) const {
    const QList<QTableWidgetItem*> items = VLE->selectedItems();
    return std::any_of(items.cbegin(), items.cend(),
                       [row](const QTableWidgetItem* item) { return item->row() == row; });
}

void TForm6::N4Click() {
    takeGrid();
    // When addPresetKey returns false the grid is not refilled, so the highlight and the
    // remembered row stay.
    if (m_rows.addPresetKey(QStringLiteral("PrinterInfoURL")))
        fillGrid();
}

void TForm6::N5Click() {
    takeGrid();
    if (m_rows.addPresetKey(QStringLiteral("CloseWindow")))
        fillGrid();
}

void TForm6::VLESelectCell(int ACol, int ARow) {
    Q_UNUSED(ACol);
    SelectRow = ARow;
}

// The write comes after the dialog has closed, so a failure is told in a message and ends the
// round without the reload question.
void TForm6::N8Click() {
    if (m_showModal(*this) != QDialog::Accepted)
        return; // the rows are dropped; the next opening reads the file again
    takeGrid();
    QString error;
    switch (m_rows.write(m_configPath, &error)) {
    case ConfigEditorRows::WriteOutcome::Written:
    // An unchanged file goes on to the reload question just as a written one does.
    case ConfigEditorRows::WriteOutcome::Unchanged:
        break;
    case ConfigEditorRows::WriteOutcome::Unreadable:
        showMessage(QStringLiteral("配置文件无法读取，没有写入 : ") + error);
        return;
    case ConfigEditorRows::WriteOutcome::Failed:
        showMessage(error);
        return;
    }
    // The question comes first in the condition, so it is asked even when no m_reinitialise was
    // given; the answer then has no effect.
    if (m_askQuestion(QString::fromUtf16(kReloadQuestion)) && m_reinitialise)
        m_reinitialise();
}

namespace {

// "第 2 行 (Comment)、第 5 行 (X)" for grid rows, at most ten named.
QString rowNames(const ConfigEditorRows& rows, const QList<int>& gridRows) {
    constexpr qsizetype kMostNamed = 10;
    QStringList names;
    // first() must not be asked for more entries than the list has, hence the minimum. The row
    // numbers count from 1, so row 2 takes its key from index 1.
    for (const int row : gridRows.first(std::min(gridRows.size(), kMostNamed)))
        names << QStringLiteral("第 %1 行 (%2)").arg(row).arg(rows.rows()[row - 1].key);
    QString text = names.join(u'、');
    if (gridRows.size() > kMostNamed)
        text += QStringLiteral(" 等 %1 行").arg(gridRows.size());
    return text;
}

} // namespace

void TForm6::BitBtn1Click() {
    takeGrid();
    // When the operator chooses to go back to editing, accept() is not called and the dialog stays
    // open with the values as typed.
    if (confirmSave())
        accept();
}

bool TForm6::confirmSave() {
    const ConfigEditorRows::SaveCheck own = m_rows.check(m_rows.encoding());
    if (own.clean())
        return true;
    const QString unreadable =
        QStringLiteral("这些行中有原文件不能读出的字节，保存会把它们写成 � : ");
    // With every character encodable, only the bytes that could not be read are left to ask about,
    // and a plain confirmation is enough; no encoding has to be chosen.
    if (own.unencodable.isEmpty())
        return m_askQuestion(unreadable + rowNames(m_rows, own.alteredRows) +
                             QStringLiteral("\n\n确定: 照样保存；取消: 返回编辑。"));
    // Both encodings offered hold every character, and alter the same rows.
    const ConfigEditorRows::SaveCheck other = m_rows.check(TextEncoding::Utf8Bom);
    QString rows = QStringLiteral("这些字符在 ") + rowNames(m_rows, own.unencodableRows) +
                   QStringLiteral("。");
    if (!other.alteredRows.isEmpty())
        rows +=
            QStringLiteral("\n改用下面的编码，") + unreadable + rowNames(m_rows, other.alteredRows);
    const std::optional<TextEncoding> chosen =
        m_askEncoding(m_rows.encoding(), own.unencodable, rows);
    if (!chosen)
        return false;
    // Kept in m_rows before the dialog is accepted, because the later write in N8Click is given no
    // encoding of its own.
    m_rows.setEncoding(*chosen);
    return true;
}

void TForm6::showMessage(const QString& text) {
    // A handler in m_showMessage takes the place of the message box; the constructor sets none, so
    // the box is the default.
    if (m_showMessage)
        m_showMessage(text);
    else
        Dialogs::tell(this, Dialogs::MessageIcon::Warning, windowTitle(), text);
}
