#include "editor/gui/EditPrintDataForm.h"

#include "base/MyFunctions.h"
#include "base/WindowMessage.h"
#include "editor/gui/SetVarForm.h"
#include "editor/ScriptFile.h"
#include "gui/WindowFrame.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char* const kTag = "tag";

QScrollArea* makeScrollBox(const char* name, int horizontalStep, int verticalStep,
                           QWidget* parent) {
    auto* box = new QScrollArea(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->horizontalScrollBar()->setSingleStep(horizontalStep);
    box->verticalScrollBar()->setSingleStep(verticalStep);
    box->setBackgroundRole(QPalette::Base);
    return box;
}

} // namespace

TEditPrintDataForm::TEditPrintDataForm(QWidget* parent)
    : TEditPrintDataForm(nullptr, {}, parent) {}

TEditPrintDataForm::TEditPrintDataForm(MainLog* log, ParameterFormFn parameterForm, QWidget* parent)
    : QDialog(parent)
    , m_editor(log)
    , m_parameterForm(std::move(parameterForm))
    , m_showModal([](QDialog& dialog) { dialog.exec(); })
    , m_openFile([this] { return QFileDialog::getOpenFileName(this); })
    , m_saveFile([this] { return QFileDialog::getSaveFileName(this); }) {
    setWindowFrame(*this, QStringLiteral("编辑打印数据"), FrameStyle::Sizeable, QSize(791, 471),
                   Placement::ScreenCentre);

    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFixedWidth(36);
    buildToolColumn(*panel1);

    // The centre: the sheet under its status strip, and the result page.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto* editTab = new QWidget;
    Panel2 = new QLabel(editTab);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(26);
    Panel2->setAlignment(Qt::AlignCenter);
    ScrollBox1 = makeScrollBox("ScrollBox1", 44, 35, editTab);
    m_sheet = new QWidget;
    m_sheet->setObjectName(QStringLiteral("Sheet"));
    m_sheet->setAutoFillBackground(true);
    QPalette white = m_sheet->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_sheet->setPalette(white);
    ScrollBox1->setWidget(m_sheet);
    auto* editLayout = new QVBoxLayout(editTab);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->setSpacing(0);
    editLayout->addWidget(Panel2);
    editLayout->addWidget(ScrollBox1);
    PageControl1->addTab(editTab, QStringLiteral("编辑"));

    ScrollBox2 = makeScrollBox("ScrollBox2", 44, 39, nullptr);
    Image2 = new QLabel;
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox2->setWidget(Image2);
    PageControl1->addTab(ScrollBox2, QStringLiteral("结果"));
    PageControl1->setCurrentIndex(0);

    // The right: the file buttons above the script's lines.
    auto* panel3 = new QWidget;
    panel3->setObjectName(QStringLiteral("Panel3"));
    auto* panel4 = new QWidget(panel3);
    panel4->setObjectName(QStringLiteral("Panel4"));
    panel4->setFixedHeight(31);
    auto* buttons = new QHBoxLayout(panel4);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    const auto addButton = [&](const char* name, const char16_t* caption, auto handler) {
        auto* button = new QToolButton(panel4);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(QString::fromUtf16(caption));
        button->setFixedSize(49, 31);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, handler);
        buttons->addWidget(button);
    };
    addButton("SpeedButton10", u"调入", [this] { SpeedButton10Click(); });
    addButton("SpeedButton11", u"保存", [this] { SpeedButton11Click(); });
    addButton("SpeedButton14", u"刷新", [this] { ExecAllOrder(); });
    addButton("SpeedButton9", u"清空", [this] { SpeedButton9Click(); });
    buttons->addStretch();
    Memo1 = new QPlainTextEdit(panel3);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { Memo1Change(); });
    auto* rightLayout = new QVBoxLayout(panel3);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(panel4);
    rightLayout->addWidget(Memo1);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(PageControl1);
    splitter->addWidget(panel3);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({791 - 36 - 247, 247});

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel1);
    layout->addWidget(splitter);
}

TEditPrintDataForm::~TEditPrintDataForm() = default;

void TEditPrintDataForm::setFileDialogFns(FileDialogFn open, FileDialogFn save) {
    m_openFile = std::move(open);
    m_saveFile = std::move(save);
}

void TEditPrintDataForm::buildToolColumn(QWidget& panel) {
    // Toggle buttons of one group that may also be all up; every click adds a command.
    const struct {
        const char* name;
        const char16_t* caption;
        int tag;
    } tools[] = {
        {"SpeedButton1", u"---", 1}, {"SpeedButton2", u"|", 2},   {"SpeedButton3", u"口", 3},
        {"SpeedButton4", u"O", 4},   {"SpeedButton5", u"|||", 5}, {"SpeedButton6", u"回", 6},
        {"SpeedButton7", u"文", 7},  {"SpeedButton8", u"Y", 8},   {"SpeedButton12", u"\\", 9},
        {"SpeedButton13", u"^", 0},
    };
    auto* group = new QButtonGroup(&panel);
    group->setExclusive(false);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(0);
    for (const auto& tool : tools) {
        auto* button = new QToolButton(&panel);
        button->setObjectName(QString::fromLatin1(tool.name));
        button->setText(QString::fromUtf16(tool.caption));
        button->setFixedSize(30, 29);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setProperty(kTag, tool.tag);
        group->addButton(button);
        column->addWidget(button);
    }
    column->addStretch();
    connect(group, &QButtonGroup::buttonClicked, this, [this, group](QAbstractButton* clicked) {
        if (clicked->isChecked())
            for (QAbstractButton* other : group->buttons())
                if (other != clicked)
                    other->setChecked(false);
        SpeedButton1Click(*static_cast<QToolButton*>(clicked));
    });
}

void TEditPrintDataForm::SpeedButton1Click(QToolButton& button) {
    const QString templateText =
        m_editor.templateOf(PrintDataEditor::toolCommand(button.property(kTag).toInt()));
    if (templateText.isEmpty())
        return; // "^" has no command
    addMemoLine(askParameters(templateText) + u'$');
}

QString TEditPrintDataForm::askParameters(const QString& templateText) {
    TSetVarForm* form = m_parameterForm ? m_parameterForm() : nullptr;
    if (!form)
        return templateText;
    if (form->SetVLE(templateText) > 0)
        m_showModal(*form);
    return form->GetVLEStr();
}

void TEditPrintDataForm::addMemoLine(const QString& line) {
    m_memoChangeAttached = false;
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::End);
    // A closing line break leaves an empty last line: the command goes there, not after it,
    // where the empty line would stop the preview.
    if (!cursor.block().text().isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    m_memoChangeAttached = true;
    Memo1Change();
}

void TEditPrintDataForm::Memo1Change() {
    if (m_memoChangeAttached)
        ExecAllOrder();
}

void TEditPrintDataForm::ExecAllOrder() {
    m_memoChangeAttached = false;
    DeleteControl();
    m_rebuild = m_editor.ExecAllOrder(Memo1->toPlainText().split(u'\n'));
    // The sheet grows to hold every control.
    QSize sheet = ScrollBox1->viewport()->size();
    for (const PreviewControl& control : m_rebuild.controls) {
        const QRect placed = GetImageControl(control)->geometry();
        sheet = sheet.expandedTo(QSize(placed.right() + 1, placed.bottom() + 1));
    }
    m_sheet->resize(sheet);
    if (m_rebuild.page.isNull())
        Image2->clear();
    else
        Image2->setPixmap(QPixmap::fromImage(m_rebuild.page));
    Image2->adjustSize();
    m_memoChangeAttached = true;
}

void TEditPrintDataForm::DeleteControl() {
    const QList<QWidget*> controls =
        m_sheet->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls)
        delete control;
}

QLabel* TEditPrintDataForm::GetImageControl(const PreviewControl& control) {
    auto* image = new QLabel(m_sheet);
    image->setObjectName(QStringLiteral("MyCreateControl_") +
                         QString::number(CreateControlNumber++));
    image->setProperty(kTag, control.line);
    image->setGeometry(control.left, control.top, std::max(control.width, 0),
                       std::max(control.height, 0));
    image->setCursor(Qt::PointingHandCursor);
    image->setAttribute(Qt::WA_TranslucentBackground);
    if (!control.image.isNull())
        image->setPixmap(QPixmap::fromImage(control.image));
    image->installEventFilter(this);
    image->show();
    return image;
}

bool TEditPrintDataForm::eventFilter(QObject* watched, QEvent* event) {
    auto* control = qobject_cast<QLabel*>(watched);
    if (!control || control->parentWidget() != m_sheet)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        Image1MouseDown(*control, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    case QEvent::MouseMove:
        Image1MouseMove(*control, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        Image1MouseUp();
        return true;
    case QEvent::MouseButtonDblClick:
        Image1DblClick(*control);
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void TEditPrintDataForm::Image1MouseDown(QWidget& control, QPoint globalPos) {
    StartMove = true;
    controlx = globalPos.x() - control.x();
    controly = globalPos.y() - control.y();
}

void TEditPrintDataForm::Image1MouseMove(QWidget& control, QPoint globalPos) {
    if (!StartMove)
        return;
    control.move(globalPos.x() - controlx, globalPos.y() - controly);
    Panel2->setText(PrintDataEditor::dragStatusText(control.y(), control.x()));
}

void TEditPrintDataForm::Image1MouseUp() {
    StartMove = false;
}

void TEditPrintDataForm::Image1DblClick(QWidget& control) {
    // Only posted: the control must not be destroyed by a rebuild while its handler runs.
    QCoreApplication::postEvent(
        this, new WindowMessageEvent(WindowMessages::kEditPrintData, 1,
                                     static_cast<std::uint32_t>(control.property(kTag).toInt())));
}

bool TEditPrintDataForm::event(QEvent* event) {
    if (event->type() == WindowMessageEvent::eventType()) {
        ApplicationEvents1Message(*static_cast<WindowMessageEvent*>(event));
        return true;
    }
    return QDialog::event(event);
}

void TEditPrintDataForm::ApplicationEvents1Message(const WindowMessageEvent& message) {
    if (message.number() != WindowMessages::kEditPrintData)
        return;
    if (message.wParam() == 0) {
        ExecAllOrder();
        return;
    }
    if (message.wParam() != 1)
        return;
    const QTextBlock block =
        Memo1->document()->findBlockByNumber(static_cast<int>(message.lParam()));
    if (!block.isValid())
        return;
    const QString templateText =
        m_editor.GetOldOrderString(PrintDataEditor::commandOf(block.text()));
    if (templateText.isEmpty())
        return; // a command without a template cannot be edited
    const QString command = askParameters(templateText);
    m_memoChangeAttached = false;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(command + u'$');
    m_memoChangeAttached = true;
    QCoreApplication::postEvent(this, new WindowMessageEvent(WindowMessages::kEditPrintData, 0, 0));
}

void TEditPrintDataForm::SpeedButton9Click() {
    Memo1->clear();
    ExecAllOrder();
}

void TEditPrintDataForm::SpeedButton10Click() {
    const QString path = m_openFile();
    if (!path.isEmpty())
        loadFile(path);
}

void TEditPrintDataForm::SpeedButton11Click() {
    const QString path = m_saveFile();
    if (!path.isEmpty())
        saveFile(path);
}

void TEditPrintDataForm::loadFile(const QString& path) {
    m_memoChangeAttached = false;
    const ScriptFileText file = ScriptFile::load(path);
    if (file.ok()) {
        Memo1->setPlainText(file.lines.join(u'\n'));
        m_encoding = file.encoding;
    }
    m_memoChangeAttached = true;
    if (!file.ok()) {
        showMessage(file.error);
        return;
    }
    ExecAllOrder();
}

void TEditPrintDataForm::saveFile(const QString& path) {
    QString error;
    if (!ScriptFile::save(path, Text::splitLines(Memo1->toPlainText(), true), m_encoding, &error))
        showMessage(error);
}

void TEditPrintDataForm::showMessage(const QString& text) {
    if (m_showMessage)
        m_showMessage(text);
    else
        QMessageBox::warning(this, windowTitle(), text);
}
