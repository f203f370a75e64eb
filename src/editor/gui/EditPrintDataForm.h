#pragma once

#include <QDialog>

// The print-data editor: composes print scripts with a live preview.
class TEditPrintDataForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditPrintDataForm)

public:
    explicit TEditPrintDataForm(QWidget* parent = nullptr);
};
