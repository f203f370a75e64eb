/*
 * Turns the script's lines into a rebuild made on a worker and shows what comes back: preview
 * controls, marked lines, a status text and, while the second tab is open, the result page.
 * Changes by the program (a tool button, an edited command, a loaded file) lower
 * m_memoChangeAttached around the edit and then ask for a rebuild, while typing goes through
 * m_rebuildTimer first. Both ways meet in requestRebuild, and the result arrives at showRebuild,
 * which stores it in m_result before anything draws from it.
 */
#include "editor/gui/EditPrintDataForm.h"

#include "base/WindowMessage.h"
#include "editor/CommandEdit.h"
#include "editor/gui/PreviewSheet.h"
#include "editor/gui/ResultTab.h"
#include "editor/gui/SetVarForm.h"
#include "editor/ScriptDocument.h"
#include "gui/Questions.h"
#include "gui/WindowFrame.h"
#include "gui/WindowStacking.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The property in which a tool button carries its command number, written in buildToolColumn and
// read in SpeedButton1Click.
const char* const kTag = "tag";
// Lines marked in Memo1 at most: the marks of a script full of faults stay cheap.
constexpr int kMaxMarks = 500;

} // namespace

// Without a parameter form askParameters hands templates back unchanged.
TEditPrintDataForm::TEditPrintDataForm(QWidget* parent)
    : TEditPrintDataForm(nullptr, {}, parent) {}

// The dialogs get working defaults here, so the setters are needed only to replace them.
// m_showMessage stays empty, and showMessage falls back to a message box.
TEditPrintDataForm::TEditPrintDataForm(MainLog* log, ParameterFormFn parameterForm, QWidget* parent)
    : QDialog(parent)
    , m_parameterForm(std::move(parameterForm))
    , m_showModal([](QDialog& dialog) { (void)Stacking::execAbove(dialog); })
    , m_openFile([this] { return Dialogs::askFileToOpen(this); })
    , m_saveFile([this] { return Dialogs::askFileToSave(this); })
    , m_askEncoding([this](TextEncoding current, const QString& characters) {
        return Dialogs::askEncodingFor(this, current, characters);
    })
    , m_rebuilder(log) {
    // Single shot: one pause in typing gives one rebuild, and the next change starts the timer
    // again.
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(kRebuildDelayMs);
    connect(&m_rebuildTimer, &QTimer::timeout, this, [this] { ExecAllOrder(); });
    connect(&m_rebuilder, &ScriptRebuilder::ready, this,
            [this](std::shared_ptr<const EditorResult> result) { showRebuild(std::move(result)); });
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
    // The callback reads Memo1, which is created further down. That works because the sheet calls
    // it only once it has been given a rebuild, long after this constructor.
    ScrollBox1 = new PreviewSheet(
        [this] {
            // The script lines at the top and bottom edge of Memo1's viewport. Lines are not
            // wrapped, so a block number is a line number.
            return std::pair(
                Memo1->cursorForPosition(QPoint(0, 0)).blockNumber(),
                Memo1->cursorForPosition(QPoint(0, Memo1->viewport()->height())).blockNumber());
        },
        editTab);
    connect(ScrollBox1, &PreviewSheet::dragged, this, [this](int top, int left) {
        Panel2->setText(PrintDataEditor::dragStatusText(top, left));
    });
    connect(ScrollBox1, &PreviewSheet::doubleClicked, this, [this](int line) {
        // Only posted: the control must not be destroyed by a rebuild while its handler runs.
        QCoreApplication::postEvent(this, new WindowMessageEvent(WindowMessages::kEditPrintData, 1,
                                                                 static_cast<std::uint32_t>(line)));
    });
    auto* editLayout = new QVBoxLayout(editTab);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->setSpacing(0);
    editLayout->addWidget(Panel2);
    editLayout->addWidget(ScrollBox1);
    PageControl1->addTab(editTab, QStringLiteral("编辑"));

    m_resultTab = new ResultTab;
    PageControl1->addTab(m_resultTab, QStringLiteral("结果"));
    PageControl1->setCurrentIndex(0);
    // Opening the result tab is what asks for its page: rebuilds made while the other tab is in
    // view leave it out.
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
    // Holds a reference to Memo1's own document. The member goes before QWidget deletes its
    // children, so the reference never outlives the document.
    m_document = std::make_unique<ScriptDocument>(*Memo1->document());
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Scrolling the script can change which controls the sheet picks, since it asks for the lines
    // in view.
    connect(Memo1->verticalScrollBar(), &QScrollBar::valueChanged, ScrollBox1,
            &PreviewSheet::linesInViewChanged);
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
    // 508 pixels for the tabs and 247 for the script, from the window's 791 less the 36 of the
    // tool column.
    splitter->setSizes({791 - 36 - 247, 247});

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel1);
    layout->addWidget(splitter);
}

// Defined here because ScriptDocument is only declared in the header, and unique_ptr needs the
// whole type to delete it.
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
    // An exclusive group would not let the pressed button be released again. The click handler
    // below keeps at most one button down instead.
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
    // buttonClicked comes from user clicks, not from setChecked, so releasing the others here adds
    // no commands. The clicked button adds its command whether it went down or up.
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
    // The parameter text comes without the closing '$' of a command line, so it is added here.
    addMemoLine(askParameters(templateText) + u'$');
}

// Fills the parameter form from the template and reads the command back from it. A template
// without rows skips the dialog. How the dialog was closed is not looked at: GetVLEStr is taken
// either way.
QString TEditPrintDataForm::askParameters(const QString& templateText) {
    TSetVarForm* form = m_parameterForm ? m_parameterForm() : nullptr;
    if (!form)
        return templateText;
    if (form->SetVLE(templateText) > 0)
        m_showModal(*form);
    return form->GetVLEStr();
}

void TEditPrintDataForm::addMemoLine(const QString& line) {
    // With the flag down the textChanged of this append starts no timer; the direct ExecAllOrder
    // below would otherwise be followed by a second rebuild 300 ms later.
    m_memoChangeAttached = false;
    m_document->appendLine(line);
    m_memoChangeAttached = true;
    ExecAllOrder();
}

// start() on a running timer begins the delay anew: keys at 0, 200 and 400 ms give one rebuild at
// about 700 ms.
void TEditPrintDataForm::Memo1Change() {
    // Typing rebuilds once it pauses, not at every key.
    if (m_memoChangeAttached)
        m_rebuildTimer.start();
}

bool TEditPrintDataForm::flushRebuild() {
    // Read before ExecAllOrder, which stops the timer and would make the answer false.
    const bool waiting = m_rebuildTimer.isActive();
    if (waiting)
        ExecAllOrder();
    waitForRebuild();
    return waiting;
}

void TEditPrintDataForm::waitForRebuild() {
    m_rebuilder.waitForLatest();
}

void TEditPrintDataForm::ExecAllOrder() {
    requestRebuild(resultInView());
}

void TEditPrintDataForm::requestRebuild(bool withPage) {
    // The request takes the text as it is now, so a rebuild still waiting for typing to pause
    // would only repeat it.
    m_rebuildTimer.stop();
    // Remembered for showResult, which must know whether the request under way will bring a page.
    m_pageAsked = withPage;
    m_rebuilder.request(m_document->texts(), withPage);
}

bool TEditPrintDataForm::resultInView() const {
    // Index 1 is the result tab because it is added second; the order of the addTab calls must
    // match.
    return PageControl1->currentIndex() == 1;
}

const ScriptRebuild& TEditPrintDataForm::lastRebuild() const {
    // Before the first result callers get this empty rebuild, so they need no null check and the
    // reference stays valid.
    static const ScriptRebuild none;
    return m_result ? m_result->rebuild : none;
}

// Runs when the worker's result is delivered. The sheet keeps a pointer into m_result, so
// releasing the old result and giving the sheet the new one must stay next to each other, with
// nothing between them that could make the sheet place controls.
void TEditPrintDataForm::showRebuild(std::shared_ptr<const EditorResult> result) {
    m_result = std::move(result);
    m_memoChangeAttached = false;
    ScrollBox1->showRebuild(m_result->rebuild);
    // Comes after the sheet is filled and replaces the whole set of marks and the status text,
    // including one left by a drag.
    showFaults();
    showResult();
    m_memoChangeAttached = true;
}

void TEditPrintDataForm::showFaults() {
    QList<QTextEdit::ExtraSelection> marks;
    for (const ScriptRebuild::LineMark& mark : lastRebuild().marks(kMaxMarks)) {
        QTextEdit::ExtraSelection selection;
        // The result may be older than the text if typing went on meanwhile, so a mark sits on the
        // line number it had when the rebuild was asked for.
        selection.cursor = QTextCursor(Memo1->document()->findBlockByNumber(mark.line));
        const bool fault = mark.kind == ScriptRebuild::LineMark::Kind::Fault;
        selection.format.setBackground(fault ? QColor(255, 200, 200) : QColor(255, 225, 160));
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks.append(selection);
    }
    Memo1->setExtraSelections(marks);
    Panel2->setText(lastRebuild().statusText());
}

void TEditPrintDataForm::showResult() {
    if (!resultInView())
        return; // worked out when the tab is opened
    if (m_result && m_result->hasResultPage()) {
        m_resultTab->showResult(m_result->rebuild, m_result->page);
        // Asks again only if no page is on its way: either the last request was made without one,
        // or it has already been delivered. With a page request still running, opening the tab a
        // second time adds no other request.
        return;
    }
    // The tab shows the last page it had until the one of this script is ready.
    if (!m_pageAsked || m_rebuilder.latestRequest() == m_rebuilder.latestDelivered())
        requestRebuild(true);
}

// Works with either tab in view. The first wait lets a pending request finish, which may already
// bring the page; if not, a second request is made for it and waited for too.
QImage TEditPrintDataForm::resultImage() {
    waitForRebuild();
    if (!m_result || !m_result->hasResultPage()) {
        requestRebuild(true);
        waitForRebuild();
    }
    m_resultTab->showResult(m_result->rebuild, m_result->page);
    return m_resultTab->pageImage();
}

// The window's own posted messages are taken out here, and the rest goes on to QDialog.
bool TEditPrintDataForm::event(QEvent* event) {
    if (event->type() == WindowMessageEvent::eventType()) {
        ApplicationEvents1Message(*static_cast<WindowMessageEvent*>(event));
        return true;
    }
    return QDialog::event(event);
}

// wParam 0 asks for a rebuild, and wParam 1 for editing the script line whose number is in lParam.
// Other messages and values are ignored.
void TEditPrintDataForm::ApplicationEvents1Message(const WindowMessageEvent& message) {
    if (message.number() != WindowMessages::kEditPrintData)
        return;
    if (message.wParam() == 0) {
        ExecAllOrder();
        return;
    }
    if (message.wParam() != 1)
        return;
    const int lineNumber = static_cast<int>(message.lParam());
    // The message was posted, so the line may be gone by the time it arrives; then there is
    // nothing to edit.
    const std::optional<QString> text = m_document->lineText(lineNumber);
    if (!text)
        return;
    const CommandEdit edit(m_editor, *text);
    if (edit.templateText().isEmpty())
        return; // a command without a template cannot be edited
    const QString line = edit.apply(askParameters(edit.templateText()));
    // An unchanged command leaves the document untouched, so no needless step is added to it. The
    // rebuild below is asked for in both cases, which also puts a dragged control back where its
    // command says.
    if (line != *text) {
        m_memoChangeAttached = false;
        m_document->replaceLine(lineNumber, line);
        m_memoChangeAttached = true;
    }
    // Posted rather than called, so the rebuild starts from the event loop after this handler has
    // returned.
    QCoreApplication::postEvent(this, new WindowMessageEvent(WindowMessages::kEditPrintData, 0, 0));
}

void TEditPrintDataForm::SpeedButton9Click() {
    // The flag is up here, so clearing starts the timer; ExecAllOrder stops it at once and a
    // single rebuild remains.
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
    const QString error = m_document->load(path);
    // Raised again before the error check, because the early return would otherwise leave typing
    // without rebuilds.
    m_memoChangeAttached = true;
    // A failed load reports its text and asks for no rebuild, so the sheet keeps showing the last
    // one.
    if (!error.isEmpty()) {
        showMessage(error);
        return;
    }
    ExecAllOrder();
}

// Checks first whether the file's encoding can hold all characters, and asks only when some do not
// fit. A cancelled question leaves before anything is written.
void TEditPrintDataForm::saveFile(const QString& path) {
    TextEncoding encoding = m_document->encoding();
    const QString characters = m_document->unencodable(encoding);
    if (!characters.isEmpty()) {
        const std::optional<TextEncoding> chosen = m_askEncoding(encoding, characters);
        if (!chosen)
            return; // not saved, as the operator chose
        // The answer goes to save as an argument; it is not checked with unencodable again.
        encoding = *chosen;
    }
    QString error;
    if (!m_document->save(path, encoding, &error))
        showMessage(error);
}

void TEditPrintDataForm::showMessage(const QString& text) {
    if (m_showMessage)
        m_showMessage(text);
    else
        Dialogs::tell(this, Dialogs::MessageIcon::Warning, windowTitle(), text);
}
