#pragma once

#include <QDialog>

// The WanXiang login dialog: link state, keep-alive switch and the three command-type lists.
class TWXLoginForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWXLoginForm)

public:
    explicit TWXLoginForm(QWidget* parent = nullptr);
};
