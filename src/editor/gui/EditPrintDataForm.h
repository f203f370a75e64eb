#pragma once

#include "base/TextLines.h"
#include "editor/PrintDataEditor.h"

#include <QDialog>
#include <QPoint>
#include <QTimer>

#include <functional>
#include <optional>
#include <unordered_map>

class MainLog;
class PageView;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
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
    // Controls in view that get widgets at most (the lines shown in Memo1 first): a script of
    // receipts laid on top of each other has every control in view.
    static constexpr int kMaxShownControls = 1000;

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolColumn(QWidget& panel);
    void SpeedButton1Click(QToolButton& button);
    void SpeedButton9Click();
    void SpeedButton10Click();
    void SpeedButton11Click();
    void Memo1Change();
    void DeleteControl();
    // Gives widgets to the controls in view of the sheet (and a margin around it) and takes
    // them from those that left it.
    void placeControlsInView();
    QLabel* GetImageControl(const PreviewControl& control);
    void showFaults();
    // Works the result page out when its tab is in view (or `now`) and shows it.
    void showResult(bool now = false);
    // The controls to give widgets among those in `area`: all, or kMaxShownControls of them.
    [[nodiscard]] std::vector<int> controlsToShow(const QRect& area) const;
    // Memo1's lines with the file lines they came from; no line for an empty new script.
    [[nodiscard]] QList<TextLines::Line> memoLines() const;
    [[nodiscard]] QStringList memoTexts() const;
    void setMemoLines(const TextLines& file);
    void Image1MouseDown(QWidget& control, QPoint globalPos);
    void Image1MouseMove(QWidget& control, QPoint globalPos);
    void Image1MouseUp();
    void Image1DblClick(QWidget& control);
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
    std::unordered_map<int, QLabel*> m_shown; // control index -> its widget on the sheet
    TextLines m_file;                         // the last file loaded or saved, with its bytes
    QTimer m_rebuildTimer;
    bool m_memoChangeAttached = true;

    int CreateControlNumber = 0;
    bool StartMove = false;
    int controlx = 0;
    int controly = 0;

    QTabWidget* PageControl1 = nullptr;
    QLabel* Panel2 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QWidget* m_sheet = nullptr;
    QScrollArea* ScrollBox2 = nullptr;
    PageView* Image2 = nullptr;
    QLabel* m_resultFailure = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
};
