/*
 * Lists the placeholders of a command template in a two-column table and puts the edited values
 * back into the template. Table row i stands for row i of m_grid, so values travel by index.
 * SetVLE fills both, the operator edits the table only, and GetVLEStr copies the table into m_grid
 * before asking it for the text.
 */
#include "editor/gui/SetVarForm.h"

#include "gui/WindowFrame.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TSetVarForm::TSetVarForm(QWidget* parent)
    : QDialog(parent) {
    setWindowFrame(*this, QStringLiteral("设置参数"), FrameStyle::Dialog, QSize(423, 304),
                   Placement::OverParent);
    setFont(yaHeiFont(12));

    VLE = new QTableWidget(0, 2, this);
    VLE->setObjectName(QStringLiteral("VLE"));
    VLE->setHorizontalHeaderLabels({QStringLiteral("说明"), QStringLiteral("取值")});
    VLE->verticalHeader()->hide();
    // The hidden header still decides the row height, here 25 pixels.
    VLE->verticalHeader()->setDefaultSectionSize(25);
    VLE->setColumnWidth(0, 258);
    VLE->setColumnWidth(1, 159);
    VLE->horizontalHeader()->setStretchLastSection(true);
    VLE->setSelectionMode(QAbstractItemView::SingleSelection);
    VLE->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                         QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);

    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFixedHeight(32);
    Button2 = new QPushButton(QStringLiteral("确认"), panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setFixedWidth(95);
    Button2->setFont(yaHeiFont(16));
    Button2->setDefault(true);
    auto* bar = new QHBoxLayout(panel1);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addStretch();
    bar->addWidget(Button2);
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(VLE);
    layout->addWidget(panel1);
}

int TSetVarForm::SetVLE(const QString& SetStr) {
    const int count = m_grid.SetVLE(SetStr);
    // Going through zero rows drops the items of the previous template before the new rows are
    // made.
    VLE->setRowCount(0);
    VLE->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const ParameterGrid::Row& row = m_grid.rows()[i];
        auto* key = new QTableWidgetItem(row.label);
        key->setFlags(Qt::ItemIsEnabled); // the label is fixed
        VLE->setItem(i, 0, key);
        VLE->setItem(i, 1, new QTableWidgetItem(row.value));
    }
    // Starts on the first value, where typing opens the editor at once (AnyKeyPressed). An empty
    // template has no cell to select.
    if (count > 0)
        VLE->setCurrentCell(0, 1);
    return count;
}

QString TSetVarForm::GetVLEStr() {
    commitEdit();
    // A cell without an item leaves the grid's value as SetVLE parsed it.
    for (int i = 0; i < m_grid.rowCount(); ++i)
        if (const QTableWidgetItem* value = VLE->item(i, 1))
            m_grid.setValue(i, value->text());
    return m_grid.GetVLEStr();
}

// Accepting and rejecting both end here, so a value still being typed reaches the table even when
// the form is cancelled.
void TSetVarForm::done(int result) {
    commitEdit();
    QDialog::done(result);
}

void TSetVarForm::commitEdit() {
    // Leaving the current cell commits what its editor holds.
    VLE->setCurrentIndex(QModelIndex());
}
