#pragma once

#include "editor/ConfigEditorRows.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QPushButton;
class QTableWidget;

// The configuration editor ("配置文件"): the lines of config.ini as key/value rows, loaded at
// every opening; values are edited, rows added and deleted through the popup menu. N8Click is
// the main window's menu item: the dialog modally, the rows written back on "确定", and the
// question whether the settings are to be loaded again.
class TForm6 final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm6)

public:
    // Shows a dialog modally and returns its result; the default is exec().
    using ModalFn = std::function<int(QDialog&)>;
    using MessageFn = std::function<void(const QString& text)>;
    // Asks an OK / Cancel question; true for OK.
    using QuestionFn = std::function<bool(const QString& text)>;
    // Asks for a key ("增加一行"); empty when cancelled.
    using KeyFn = std::function<QString()>;
    // Asks in which encoding to save rows holding `characters` that `current` cannot hold;
    // `rows` names the rows that hold them and those another encoding would alter. nullopt:
    // back to editing.
    using EncodingFn = std::function<std::optional<TextEncoding>(
        TextEncoding current, const QString& characters, const QString& rows)>;

    static constexpr const char16_t* kReloadQuestion = u"配置参数更新了，系统参数重新调入?";

    // `configPath`: AppPath + "config.ini"; `reinitialise` runs InitMyApp.
    explicit TForm6(QString configPath = {}, std::function<void()> reinitialise = {},
                    QWidget* parent = nullptr);

    void setModalFn(ModalFn fn) { m_showModal = std::move(fn); }
    void setMessageFn(MessageFn fn) { m_showMessage = std::move(fn); }
    void setQuestionFn(QuestionFn fn) { m_askQuestion = std::move(fn); }
    void setKeyFn(KeyFn fn) { m_askKey = std::move(fn); }
    void setEncodingFn(EncodingFn fn) { m_askEncoding = std::move(fn); }

    void N8Click();

    // The popup menu's items.
    void N1Click();
    void N2Click();
    void N4Click();
    void N5Click();
    // The grid's cell selection: remembers the row (row 0 is the title row).
    void VLESelectCell(int ACol, int ARow);

    [[nodiscard]] const ConfigEditorRows& rows() const { return m_rows; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void fillGrid();
    void takeGrid();
    // Some cell of grid row `row` (from 0) is highlighted.
    [[nodiscard]] bool rowIsHighlighted(int row) const;
    // "确定": the dialog closes only when the rows can be saved as the operator sees them, or
    // the operator agreed to what the save changes; otherwise it stays open for editing.
    void BitBtn1Click();
    // Asks about what the save would refuse or alter (the rows named); false: back to editing.
    bool confirmSave();
    void showMessage(const QString& text);

    QString m_configPath;
    std::function<void()> m_reinitialise;
    ModalFn m_showModal;
    MessageFn m_showMessage;
    QuestionFn m_askQuestion;
    KeyFn m_askKey;
    EncodingFn m_askEncoding;
    ConfigEditorRows m_rows;
    int SelectRow = 0;
    bool m_fillingGrid = false; // cell changes made by the program are no selection

    QTableWidget* VLE = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
};
