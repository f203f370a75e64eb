/*
 * Builds a small modal form with one text field and two buttons, and hands the typed text to the
 * caller. The buttons end the dialog through accept and reject, so the caller checks the result
 * first and then reads printerId. The field is not cleared here, so a reopened dialog still shows
 * the earlier text.
 */
#include "app/gui/LoginDialog.h"

#include "gui/WindowFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TLogin_Form::TLogin_Form(QWidget* parent)
    : QDialog(parent)
    , m_edit(new QLineEdit(this))
    , m_okButton(new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                                 QStringLiteral("确定"), this)) {
    setWindowFrame(*this, QStringLiteral("连接服务器"), FrameStyle::Dialog, QSize(320, 175),
                   Placement::ScreenCentre);
    setFont(yaHeiFont(12));

    auto* label = new QLabel(QStringLiteral("打印机唯一ID"), this);
    label->setBuddy(m_edit);
    m_edit->setObjectName(QStringLiteral("LabeledEdit1"));
    connect(m_edit, &QLineEdit::textChanged, this, &TLogin_Form::LabeledEdit1Change);

    m_okButton->setObjectName(QStringLiteral("BitBtn1"));
    // As the default button it also answers Enter, but not while it is disabled, so Enter cannot
    // accept the untouched, empty form.
    m_okButton->setDefault(true);
    m_okButton->setEnabled(false);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* cancelButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                         QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("BitBtn2"));
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* editRow = new QHBoxLayout;
    editRow->addWidget(label);
    editRow->addWidget(m_edit, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_okButton);
    buttonRow->addWidget(cancelButton);
    buttonRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(1);
    layout->addLayout(editRow);
    layout->addStretch(1);
    layout->addLayout(buttonRow);
}

// May be empty even after acceptance: typing 7 enables the button, and deleting it again does not
// disable it.
QString TLogin_Form::printerId() const {
    return m_edit->text();
}

void TLogin_Form::LabeledEdit1Change(const QString& text) {
    if (!text.isEmpty())
        m_okButton->setEnabled(true);
}
