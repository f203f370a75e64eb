#pragma once

#include <QDialog>

// The parameter form: one row per placeholder of a command template.
class TSetVarForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetVarForm)

public:
    explicit TSetVarForm(QWidget* parent = nullptr);
};
