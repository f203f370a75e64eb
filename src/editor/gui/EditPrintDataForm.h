#pragma once

#include "base/TextCodec.h"
#include "editor/PrintDataEditor.h"

#include <QDialog>
#include <QPoint>

#include <functional>

class MainLog;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QTabWidget;
class QToolButton;
class TSetVarForm;
class WindowMessageEvent;

// The print-data editor ("编辑打印数据"): the script's lines in Memo1, a preview control per
// command on the sheet, which can be dragged to find coordinates and double-clicked to edit its
// command, and the page the result script renders to in the "结果" tab.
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

    // `log` (may be null) receives the result page's render failures.
    TEditPrintDataForm(MainLog* log, ParameterFormFn parameterForm, QWidget* parent = nullptr);
    explicit TEditPrintDataForm(QWidget* parent = nullptr);
    ~TEditPrintDataForm() override;

    void setModalFn(ModalFn fn) { m_showModal = std::move(fn); }
    void setMessageFn(MessageFn fn) { m_showMessage = std::move(fn); }
    void setFileDialogFns(FileDialogFn open, FileDialogFn save);

    // Rebuilds the previews and the result page from Memo1.
    void ExecAllOrder();
    // Loads a script file into Memo1 ("调入" after its dialog) and saves Memo1 to one ("保存").
    void loadFile(const QString& path);
    void saveFile(const QString& path);

    // The last rebuild (its controls' rectangles, its result script, its page).
    [[nodiscard]] const ScriptRebuild& lastRebuild() const { return m_rebuild; }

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
    QLabel* GetImageControl(const PreviewControl& control);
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
    ScriptRebuild m_rebuild;
    TextEncoding m_encoding = TextEncoding::Ansi; // of the last loaded file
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
    QLabel* Image2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
};
