/*
 * Builds the About dialog once in its constructor: a sunken panel with icon, labels and read-only
 * notes above an OK button. The widgets belong to the dialog through Qt's parent chain, so nothing
 * here deletes them. Only the product label is kept as a member, because its text is replaced at
 * each show.
 */
#include "app/gui/AboutBox.h"

#include "app/AboutNotes.h"
#include "base/AppDefaults.h"
#include "gui/WindowFrame.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* namedLabel(const QString& objectName, const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(objectName);
    return label;
}

QPlainTextEdit* notesMemo(QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setFont(yaHeiFont(12));
    memo->setReadOnly(true);
    // Without wrapping a long note keeps to one line and is reached with the horizontal scroll
    // bar.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setPlainText(aboutNotes().join(u'\n'));
    return memo;
}

} // namespace

// The label starts as a child of the dialog because the panel does not exist yet; adding the
// labels layout to the panel's grid moves it into the panel.
TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent)
    , m_productName(
          namedLabel(QStringLiteral("ProductName"), QStringLiteral("Product Name"), this)) {
    setWindowFrame(*this, QStringLiteral("About"), FrameStyle::Dialog, QSize(516, 434),
                   Placement::ScreenCentre);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);

    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(programIcon().pixmap(64, 64));

    auto* labels = new QVBoxLayout;
    labels->addWidget(m_productName);
    labels->addWidget(
        namedLabel(QStringLiteral("Version"), QStringLiteral("ZEB通用前端服务器"), panel));
    labels->addWidget(namedLabel(QStringLiteral("Copyright"), QStringLiteral("Copyright"), panel));
    labels->addWidget(namedLabel(QStringLiteral("Comments"), QStringLiteral("Comments"), panel));

    auto* panelLayout = new QGridLayout(panel);
    panelLayout->addWidget(icon, 0, 0, Qt::AlignTop);
    panelLayout->addLayout(labels, 0, 1);
    // The memo sits in row 1 and spans both columns; with the stretch on that row it takes the
    // extra height when the dialog grows, while the icon and labels keep theirs.
    panelLayout->addWidget(notesMemo(panel), 1, 0, 1, 2);
    panelLayout->setColumnStretch(1, 1);
    panelLayout->setRowStretch(1, 1);

    auto* okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("OKButton"));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(okButton);
    buttonRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttonRow);
}

void TAboutBox::showEvent(QShowEvent* event) {
    // Replaces the caption set in the constructor before the base class handles the event.
    m_productName->setText(AppDefaults::kVersion);
    QDialog::showEvent(event);
}
