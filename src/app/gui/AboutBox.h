#pragma once

#include <QDialog>

class QLabel;

// The About box: the program icon, the product labels with the program version, and the
// programming notes.
class TAboutBox final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAboutBox)

public:
    explicit TAboutBox(QWidget* parent = nullptr);

protected:
    // FormShow: ProductName shows the program version.
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_productName = nullptr;
};
