#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

// The WanXiang login dialog: link state, keep-alive switch and the three command-type lists.
// Created once; its edits keep what the operator typed for the run, also after "取消", and are
// saved nowhere.
class TWXLoginForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWXLoginForm)

public:
    explicit TWXLoginForm(QWidget* parent = nullptr);

    // Label1: "万象服务器已连接" or "万象服务器已断开".
    void showLinkState(bool connected);
    [[nodiscard]] bool keepAlive() const;
    [[nodiscard]] QString handledTypes() const;  // Edit1
    [[nodiscard]] QString hiddenTypes() const;   // Edit2
    [[nodiscard]] QString returnedTypes() const; // Edit3

private:
    QLineEdit* addList(const char* name, const QString& caption, const QString& types);

    QLabel* Label1;
    QCheckBox* CheckBox1;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
};
