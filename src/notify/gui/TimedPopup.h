#pragma once

#include <QDialog>

// The timed popup: a notice that closes itself after the configured number of seconds.
class TForm5 final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm5)

public:
    explicit TForm5(QWidget* parent = nullptr);
};
