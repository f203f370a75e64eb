#pragma once

#include "base/TextCodec.h"
#include "editor/PrintDataEditor.h"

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
// it pauses; only the controls in view of the sheet are made.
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

    // Rebuilds the previews and the result page from Memo1.
    void ExecAllOrder();
    // Runs a rebuild that waits for typing to pause at once (true when one was waiting).
    bool flushRebuild();
    // Loads a script file into Memo1 ("调入" after its dialog) and saves Memo1 to one ("保存").
    void loadFile(const QString& path);
    void saveFile(const QString& path);

    // The last rebuild (its controls' rectangles, its result script, its page).
    [[nodiscard]] const ScriptRebuild& lastRebuild() const { return m_rebuild; }
    // The result page as the "结果" tab shows it (null without one), worked out if it was not.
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
    void showFaults();
    // Works the result page out when its tab is in view (or `now`) and shows it.
    void showResult(bool now = false);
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
    ScriptRebuild m_rebuild;
    std::unique_ptr<ScriptDocument> m_document; // Memo1's lines and the file they came from
    QTimer m_rebuildTimer;
    bool m_memoChangeAttached = true;

    QTabWidget* PageControl1 = nullptr;
    QLabel* Panel2 = nullptr;
    PreviewSheet* ScrollBox1 = nullptr;
    ResultTab* m_resultTab = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
};
