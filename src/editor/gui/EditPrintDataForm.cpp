#include "editor/gui/EditPrintDataForm.h"

#include "base/WindowMessage.h"
#include "editor/CommandEdit.h"
#include "editor/gui/PageView.h"
#include "editor/gui/SetVarForm.h"
#include "editor/ParameterGrid.h"
#include "editor/ScriptFile.h"
#include "gui/Questions.h"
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
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kTag = "tag";
// Lines marked in Memo1 at most: the marks of a script full of faults stay cheap.
constexpr int kMaxMarks = 500;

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
    , m_saveFile([this] { return QFileDialog::getSaveFileName(this); })
    , m_askEncoding([this](TextEncoding current, const QString& characters) {
        return Dialogs::askEncodingFor(this, current, characters);
    }) {
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(kRebuildDelayMs);
    connect(&m_rebuildTimer, &QTimer::timeout, this, [this] { ExecAllOrder(); });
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
    ScrollBox1->viewport()->installEventFilter(this); // a new size brings other controls in view
    for (QScrollBar* bar : {ScrollBox1->horizontalScrollBar(), ScrollBox1->verticalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] { placeControlsInView(); });
    auto* editLayout = new QVBoxLayout(editTab);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->setSpacing(0);
    editLayout->addWidget(Panel2);
    editLayout->addWidget(ScrollBox1);
    PageControl1->addTab(editTab, QStringLiteral("编辑"));

    auto* resultTab = new QWidget;
    m_resultFailure = new QLabel(resultTab);
    m_resultFailure->setObjectName(QStringLiteral("ResultFailure"));
    m_resultFailure->setWordWrap(true);
    m_resultFailure->setStyleSheet(QStringLiteral("color: #b00000; padding: 4px"));
    m_resultFailure->hide();
    ScrollBox2 = makeScrollBox("ScrollBox2", 44, 39, resultTab);
    Image2 = new PageView;
    Image2->setObjectName(QStringLiteral("Image2"));
    ScrollBox2->setWidget(Image2);
    auto* resultLayout = new QVBoxLayout(resultTab);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultLayout->setSpacing(0);
    resultLayout->addWidget(m_resultFailure);
    resultLayout->addWidget(ScrollBox2);
    PageControl1->addTab(resultTab, QStringLiteral("结果"));
    PageControl1->setCurrentIndex(0);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { showResult(); });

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
    // With more controls in view than are shown, those of the lines in view of Memo1 are.
    connect(Memo1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_shown.size() >= size_t(kMaxShownControls))
            placeControlsInView();
    });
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
    ExecAllOrder();
}

void TEditPrintDataForm::Memo1Change() {
    // Typing rebuilds once it pauses, not at every key.
    if (m_memoChangeAttached)
        m_rebuildTimer.start();
}

bool TEditPrintDataForm::flushRebuild() {
    if (!m_rebuildTimer.isActive())
        return false;
    ExecAllOrder();
    return true;
}

QList<TextLines::Line> TEditPrintDataForm::memoLines() const {
    QList<TextLines::Line> lines;
    const QTextDocument& document = *Memo1->document();
    // Block texts, not toPlainText(): that turns U+2028 into a line break and U+00A0 into a
    // blank.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines.append({block.text(), block.userState()});
    if (lines.size() == 1 && lines[0].text.isEmpty() && m_file.size() == 0)
        lines.clear(); // an empty editor is a file of no lines
    return lines;
}

QStringList TEditPrintDataForm::memoTexts() const {
    QStringList texts;
    for (const TextLines::Line& line : memoLines())
        texts.append(line.text);
    if (texts.isEmpty())
        texts.append(QString()); // the rebuild of an empty script
    return texts;
}

void TEditPrintDataForm::setMemoLines(const TextLines& file) {
    Memo1->setPlainText(file.texts().join(u'\n'));
    // Each line remembers the file line it came from, so that a save knows it unchanged.
    int i = 0;
    for (QTextBlock block = Memo1->document()->begin(); block.isValid(); block = block.next())
        block.setUserState(i++);
}

void TEditPrintDataForm::ExecAllOrder() {
    m_rebuildTimer.stop();
    m_memoChangeAttached = false;
    DeleteControl();
    m_rebuild = m_editor.rebuildPreviews(memoTexts());
    m_sheet->resize(m_rebuild.sheetSize(ScrollBox1->viewport()->size()));
    placeControlsInView();
    showFaults();
    showResult();
    m_memoChangeAttached = true;
}

void TEditPrintDataForm::placeControlsInView() {
    const QSize viewport = ScrollBox1->viewport()->size();
    const QRect inView(ScrollBox1->horizontalScrollBar()->value(),
                       ScrollBox1->verticalScrollBar()->value(), viewport.width(),
                       viewport.height());
    // One viewport of margin on every side: a short scroll finds its controls there.
    const QRect area =
        inView.adjusted(-viewport.width(), -viewport.height(), viewport.width(), viewport.height());
    std::unordered_map<int, QLabel*> shown;
    for (const int index : controlsToShow(area)) {
        const auto found = m_shown.find(index);
        if (found != m_shown.end()) {
            shown.emplace(index, found->second);
            m_shown.erase(found);
        } else {
            shown.emplace(index, GetImageControl(m_rebuild.controls[size_t(index)]));
        }
    }
    for (const auto& [index, widget] : m_shown)
        delete widget;
    m_shown = std::move(shown);
}

std::vector<int> TEditPrintDataForm::controlsToShow(const QRect& area) const {
    std::vector<int> inView = m_rebuild.controlsIn(area);
    if (inView.size() <= size_t(kMaxShownControls))
        return inView;
    const int firstLine = Memo1->cursorForPosition(QPoint(0, 0)).blockNumber();
    const int lastLine =
        Memo1->cursorForPosition(QPoint(0, Memo1->viewport()->height())).blockNumber();
    const auto inMemoView = [&](int index) {
        const int line = m_rebuild.controls[size_t(index)].line;
        return line >= firstLine && line <= lastLine;
    };
    std::stable_partition(inView.begin(), inView.end(), inMemoView);
    inView.resize(size_t(kMaxShownControls));
    return inView;
}

void TEditPrintDataForm::showFaults() {
    QList<QTextEdit::ExtraSelection> marks;
    const auto mark = [&](int line, const QColor& colour) {
        const QTextBlock block = Memo1->document()->findBlockByNumber(line);
        if (!block.isValid() || marks.size() >= kMaxMarks)
            return;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(block);
        selection.format.setBackground(colour);
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks.append(selection);
    };
    QString status;
    for (const auto& [line, fault] : m_rebuild.faults()) {
        if (status.isEmpty())
            status = QStringLiteral("第 %1 行无法预览 : %2").arg(line + 1).arg(fault);
        mark(line, QColor(255, 200, 200));
    }
    const int stop = m_rebuild.stoppedAtLine;
    const QTextBlock stopBlock = Memo1->document()->findBlockByNumber(stop);
    // An empty last line (the break that closes a file) ends the script without a word.
    const bool closingEmptyLine =
        stopBlock.isValid() && stopBlock.text().isEmpty() && !stopBlock.next().isValid();
    if (stop >= 0 && !closingEmptyLine) {
        mark(stop, QColor(255, 225, 160));
        if (status.isEmpty())
            status = stopBlock.text().isEmpty()
                         ? QStringLiteral("第 %1 行是空行，从这一行起没有预览").arg(stop + 1)
                         : QStringLiteral("第 %1 行有一个数值不是整数，从这一行起没有预览")
                               .arg(stop + 1);
    }
    Memo1->setExtraSelections(marks);
    Panel2->setText(status);
}

void TEditPrintDataForm::showResult(bool now) {
    if (!m_rebuild.rendered) {
        if (!now && PageControl1->currentIndex() != 1) {
            // Worked out when the tab is opened; the last page is no longer the script's.
            Image2->showPage(nullptr, 0);
            m_resultFailure->hide();
            return;
        }
        m_editor.renderResult(m_rebuild);
    }
    m_resultFailure->setText(m_rebuild.resultFailure);
    m_resultFailure->setVisible(!m_rebuild.resultFailure.isEmpty());
    Image2->showPage(m_rebuild.pageShown ? &m_editor.resultCanvas() : nullptr,
                     m_rebuild.render.pageHeight);
}

QImage TEditPrintDataForm::resultImage() {
    showResult(true);
    return Image2->pageImage();
}

void TEditPrintDataForm::DeleteControl() {
    m_shown.clear();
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
    const QImage drawing = PrintDataEditor::drawControl(control);
    if (!drawing.isNull())
        image->setPixmap(QPixmap::fromImage(drawing));
    image->installEventFilter(this);
    image->show();
    return image;
}

bool TEditPrintDataForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ScrollBox1->viewport() && event->type() == QEvent::Resize) {
        m_sheet->resize(m_rebuild.sheetSize(ScrollBox1->viewport()->size()));
        placeControlsInView();
        return QDialog::eventFilter(watched, event);
    }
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
    const CommandEdit edit(m_editor, block.text());
    if (edit.templateText().isEmpty())
        return; // a command without a template cannot be edited
    ParameterGrid defaults;
    defaults.SetVLE(edit.templateText());
    const QString line = edit.apply(defaults.GetVLEStr(), askParameters(edit.templateText()));
    if (line != block.text()) {
        m_memoChangeAttached = false;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(line);
        m_memoChangeAttached = true;
    }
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
    const ScriptFileText loaded = ScriptFile::load(path);
    if (!loaded.ok()) {
        showMessage(loaded.error);
        return;
    }
    m_memoChangeAttached = false;
    m_file = loaded.file;
    setMemoLines(m_file);
    m_memoChangeAttached = true;
    ExecAllOrder();
}

void TEditPrintDataForm::saveFile(const QString& path) {
    const QList<TextLines::Line> lines = memoLines();
    TextEncoding encoding = m_file.encoding();
    const QString characters = m_file.encode(lines, encoding).unencodable;
    if (!characters.isEmpty()) {
        const std::optional<TextEncoding> chosen = m_askEncoding(encoding, characters);
        if (!chosen)
            return; // not saved, as the operator chose
        encoding = *chosen;
    }
    QString error;
    if (!ScriptFile::save(path, m_file, lines, encoding, &error)) {
        showMessage(error);
        return;
    }
    // The saved file is the one the next save compares with.
    const ScriptFileText saved = ScriptFile::load(path);
    if (saved.ok() && saved.file.size() == lines.size()) {
        m_file = saved.file;
        int i = 0;
        for (QTextBlock block = Memo1->document()->begin(); block.isValid(); block = block.next())
            block.setUserState(i++);
    }
}

void TEditPrintDataForm::showMessage(const QString& text) {
    if (m_showMessage)
        m_showMessage(text);
    else
        QMessageBox::warning(this, windowTitle(), text);
}
