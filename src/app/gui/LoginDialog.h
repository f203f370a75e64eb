#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// The printer-ID dialog ("连接服务器"), asked once when config.ini names no printer. "确定"
// accepts, "取消" and the close box reject.
class TLogin_Form final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLogin_Form)

public:
    explicit TLogin_Form(QWidget* parent = nullptr);

    // The printer ID as the operator typed it, blanks included.
    [[nodiscard]] QString printerId() const;

private:
    // "确定" stays disabled until the text is first non-empty, and then stays enabled.
    void LabeledEdit1Change(const QString& text);

    QLineEdit* m_edit = nullptr;
    QPushButton* m_okButton = nullptr;
};
