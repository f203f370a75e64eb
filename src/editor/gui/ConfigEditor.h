#pragma once

#include <QDialog>

// The configuration editor: the lines of config.ini as key/value rows.
class TForm6 final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm6)

public:
    explicit TForm6(QWidget* parent = nullptr);
};
