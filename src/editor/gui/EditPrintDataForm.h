#pragma once

#include "base/TextCodec.h"
#include "editor/PrintDataEditor.h"
#include "editor/ScriptRebuilder.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class MainLog;
class PreviewSheet;
class ResultTab;
class ScriptDocument;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class TSetVarForm;
class WindowMessageEvent;

// The print-data editor ("编辑打印数据"): the script's lines in Memo1, a preview control per
// command on the sheet, which can be dragged to find coordinates and double-clicked to edit its
// command, and the page the result script renders to in the "结果" tab. Typing rebuilds once
// it pauses, on a worker: the window shows the last result until the new one is ready, and
// only the controls in view of the sheet are made.
class TEditPrintDataForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditPrintDataForm)

public:
    // The parameter form (created after the editor at start-up, so asked for when needed).
    using ParameterFormFn = std::function<TSetVarForm*()>;
    // Shows a dialog modally; the default is exec().
    using ModalFn = std::function<void(QDialog&)>;
    // Shows an error text; the default opens a message box.
    using MessageFn = std::function<void(const QString& text)>;
    // Asks for a file to open or save; empty when the dialog was cancelled.
    using FileDialogFn = std::function<QString()>;
    // Asks in which encoding to save lines holding `characters` that `current` cannot hold;
    // nullopt: not saved.
    using EncodingFn =
        std::function<std::optional<TextEncoding>(TextEncoding current, const QString& characters)>;

    // How long typing must pause before the previews are rebuilt.
    static constexpr int kRebuildDelayMs = 300;

    // `log` (may be null) receives the result page's render failures.
    TEditPrintDataForm(MainLog* log, ParameterFormFn parameterForm, QWidget* parent = nullptr);
    explicit TEditPrintDataForm(QWidget* parent = nullptr);
    ~TEditPrintDataForm() override;

    void setModalFn(ModalFn fn) { m_showModal = std::move(fn); }
    void setMessageFn(MessageFn fn) { m_showMessage = std::move(fn); }
    void setFileDialogFns(FileDialogFn open, FileDialogFn save);
    void setEncodingFn(EncodingFn fn) { m_askEncoding = std::move(fn); }

    // Starts a rebuild of the previews (and of the result page while its tab is in view) from
    // Memo1; its result is shown once it is ready.
    void ExecAllOrder();
    // Starts a rebuild that waits for typing to pause at once (true when one was waiting), and
    // waits for the last rebuild asked for to be shown (waitForRebuild).
    bool flushRebuild();
    // Waits until the last rebuild asked for is shown (tests and benchmarks; the window itself
    // never waits).
    void waitForRebuild();
    // Loads a script file into Memo1 ("调入" after its dialog) and saves Memo1 to one ("保存").
    void loadFile(const QString& path);
    void saveFile(const QString& path);

    // The last rebuild shown (its controls' rectangles, its result script, its page).
    [[nodiscard]] const ScriptRebuild& lastRebuild() const;
    // The result page of the last rebuild asked for as the "结果" tab shows it (null without
    // one), waited for and worked out if it was not.
    [[nodiscard]] QImage resultImage();

protected:
    bool event(QEvent* event) override;

private:
    void buildToolColumn(QWidget& panel);
    void SpeedButton1Click(QToolButton& button);
    void SpeedButton9Click();
    void SpeedButton10Click();
    void SpeedButton11Click();
    void Memo1Change();
    // Starts a rebuild of Memo1's lines, with the result page when `withPage`.
    void requestRebuild(bool withPage);
    [[nodiscard]] bool resultInView() const;
    // Shows a rebuild the worker has made.
    void showRebuild(std::shared_ptr<const EditorResult> result);
    void showFaults();
    // Shows the result page while its tab is in view; one is asked for when the last rebuild
    // has none.
    void showResult();
    void ApplicationEvents1Message(const WindowMessageEvent& message);
    // The parameter form's command text for a template: shown modally when it has rows.
    QString askParameters(const QString& templateText);
    void addMemoLine(const QString& line);
    void showMessage(const QString& text);

    PrintDataEditor m_editor;
    ParameterFormFn m_parameterForm;
    ModalFn m_showModal;
    MessageFn m_showMessage;
    FileDialogFn m_openFile;
    FileDialogFn m_saveFile;
    EncodingFn m_askEncoding;
    ScriptRebuilder m_rebuilder;
    std::shared_ptr<const EditorResult> m_result; // the rebuild shown
    bool m_pageAsked = false;                   // the last rebuild asked for makes the result page
    std::unique_ptr<ScriptDocument> m_document; // Memo1's lines and the file they came from
    QTimer m_rebuildTimer;
    bool m_memoChangeAttached = true;

    QTabWidget* PageControl1 = nullptr;
    QLabel* Panel2 = nullptr;
    PreviewSheet* ScrollBox1 = nullptr;
    ResultTab* m_resultTab = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
};
