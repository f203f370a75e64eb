/*
 * Builds the modal login dialog in code and answers the billing module's questions from its
 * widgets. The constructor fills the three lists with their default types and ticks keep-alive;
 * from then on the getters read the widgets afresh on each call and keep no copy, so typed text
 * counts even when the dialog was closed with "取消". showLinkState() changes the caption only and
 * is called before the dialog is shown.
 */
#include "wanxiang/gui/WXLoginForm.h"

#include "gui/WindowFrame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kHandledTypes = QStringLiteral(
    "8081,80008003,8000804C,8083,80008009,804A,8000804A,8082,8084,8062,8086,80008041,80008004,"
    "80008005");
const QString kHiddenTypes = QStringLiteral("80008002");
const QString kReturnedTypes = QStringLiteral("80008007,8000804A");

} // namespace

TWXLoginForm::TWXLoginForm(QWidget* parent)
    : QDialog(parent)
    , Label1(new QLabel(QStringLiteral("万象服务器已断开"), this))
    , CheckBox1(new QCheckBox(QStringLiteral("维持连接"), this)) {
    setWindowFrame(*this, QStringLiteral("万象登录"), FrameStyle::Dialog, QSize(276, 268),
                   Placement::OverParent);
    // Giving `this` to the layout installs it on the dialog; addList() appends through layout(),
    // which would be null without this step.
    auto* layout = new QVBoxLayout(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    layout->addWidget(CheckBox1);

    Edit1 = addList("Edit1", QStringLiteral("需要处理命令(16进制)"), kHandledTypes);
    Edit2 = addList("Edit2", QStringLiteral("不需要显示的命令(16进制)"), kHiddenTypes);
    Edit3 = addList("Edit3", QStringLiteral("需要返回给发送者的命令(16进制)"), kReturnedTypes);

    auto* okButton = new QPushButton(QStringLiteral("登录"), this);
    okButton->setObjectName(QStringLiteral("OKBtn"));
    // Enter in one of the lists thus acts as "登录", through accept().
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("CancelBtn"));
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addStretch(1);
    layout->addLayout(buttons);
}

// Appends a caption and its edit below what the layout already holds, so the order of the calls is
// the order on screen. Both widgets are children of the dialog, which deletes them; the caller
// must not delete the returned edit.
QLineEdit* TWXLoginForm::addList(const char* name, const QString& caption, const QString& types) {
    auto* label = new QLabel(caption, this);
    auto* edit = new QLineEdit(types, this);
    edit->setObjectName(QString::fromLatin1(name));
    label->setBuddy(edit);
    layout()->addWidget(label);
    layout()->addWidget(edit);
    return edit;
}

void TWXLoginForm::showLinkState(bool connected) {
    Label1->setText(connected ? QStringLiteral("万象服务器已连接")
                              : QStringLiteral("万象服务器已断开"));
}

bool TWXLoginForm::keepAlive() const {
    return CheckBox1->isChecked();
}

QString TWXLoginForm::handledTypes() const {
    return Edit1->text();
}

QString TWXLoginForm::hiddenTypes() const {
    return Edit2->text();
}

QString TWXLoginForm::returnedTypes() const {
    return Edit3->text();
}
