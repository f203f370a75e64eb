#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class ConfirmList;
class QListWidget;
class QPushButton;

// The confirm popup: pending notices whose button pushes a reply to a named receiver. The window
// shows its model: the items, the button caption and its visibility; the button is enabled
// while an item is selected and no push is under way, and asks for the selected item's push.
class TForm7 final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm7)

public:
    using Push = std::function<void(quint64 id)>;

    // A window with an empty model of its own and no push.
    explicit TForm7(QWidget* parent = nullptr);
    // `list` must outlive the window.
    TForm7(ConfirmList& list, Push push, QWidget* parent = nullptr);
    ~TForm7() override;

    // It has no close control of its own: Escape leaves it standing.
    void reject() override {}

private:
    TForm7(std::unique_ptr<ConfirmList> own, ConfirmList* list, Push push, QWidget* parent);
    void addItem(quint64 id, const QString& text);
    void removeItem(quint64 id);
    void followShowing(bool showing);
    void updateButton();
    void SpeedButton1Click();

    std::unique_ptr<ConfirmList> m_ownList;
    ConfirmList& m_list;
    Push m_push;
    QListWidget* ListBox1 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
};
