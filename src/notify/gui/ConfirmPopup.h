#pragma once

#include <QDialog>

// The confirm popup: pending notices whose button pushes a reply to a named receiver.
class TForm7 final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm7)

public:
    explicit TForm7(QWidget* parent = nullptr);
};
