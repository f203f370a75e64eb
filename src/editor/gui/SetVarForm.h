#pragma once

#include "editor/ParameterGrid.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

// The parameter form ("设置参数"): one row per placeholder of a command template, its label
// fixed and its value editable. The caller shows it between SetVLE and GetVLEStr and takes the
// values however it was closed.
class TSetVarForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetVarForm)

public:
    explicit TSetVarForm(QWidget* parent = nullptr);

    // Fills the grid from the template; the number of rows.
    int SetVLE(const QString& SetStr);
    // The template with the grid's values in place of its placeholders.
    [[nodiscard]] QString GetVLEStr();

    void done(int result) override;

private:
    // Takes a value still being typed into the grid.
    void commitEdit();

    ParameterGrid m_grid;
    QTableWidget* VLE = nullptr;
    QPushButton* Button2 = nullptr;
};
