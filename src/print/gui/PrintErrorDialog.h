#pragma once

#include "print/PrintErrorList.h"

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class PrintJobPreview;
class QListWidget;
class QPushButton;

// The print-error list window ("打印错误列表"): shows the failed network jobs of a
// PrintErrorList, follows it while shown, and prints the selected one again on "再次打印".
// "查看小票" (or a double click) opens the selected job's page in a window of its own beside
// the list, which then follows the selection. "全部重打" prints the selected jobs (or, with none
// selected, every job) again, oldest first, each once; the ones that fail stay. "删除" removes
// the selected jobs after one question. A job its printer's queue is sending (in flight) is
// neither printed again nor deleted: the window says so.
class TForm4 final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm4)

public:
    // Shows the text of a failed reprint; the default opens a message box.
    using MessageFn = std::function<void(const QString& text)>;
    // Asks `text` with OK and Cancel: true for OK; the default opens a question box.
    using AskFn = std::function<bool(const QString& text)>;

    static constexpr const char16_t* kReprintFailedText = u"打印错误,请看看打印机是否连接好了";
    static constexpr const char16_t* kInFlightText =
        u"这张小票正在自动打印，请等它打印完（打印好后会离开列表）";
    // "删除选中的 %1 张小票吗?"
    [[nodiscard]] static QString deleteQuestion(int count);
    // "%1 张小票正在自动打印，没有删除"
    [[nodiscard]] static QString notDeletedText(int inFlight);
    // "%1 张小票正在自动打印，没有重打"
    [[nodiscard]] static QString notReprintedText(int inFlight);

    // `list` must outlive the window; `print` is MyPrintImage.
    TForm4(PrintErrorList& list, PrintErrorList::PrintFn print, QWidget* parent = nullptr);

    // Replaces the message box (tests, or a window that reports elsewhere).
    void setMessageFn(MessageFn showMessage) { m_showMessage = std::move(showMessage); }
    // Replaces the question box of "删除".
    void setAskFn(AskFn ask) { m_ask = std::move(ask); }

    // Where a window of `window`'s frame size goes beside the list's frame `list` on a screen
    // whose free room is `room`: right of the list, else left of it, within the room.
    [[nodiscard]] static QPoint besideList(const QRect& list, const QSize& window,
                                           const QRect& room);

    // The preview window once it was opened; nullptr before.
    [[nodiscard]] PrintJobPreview* preview() const { return m_preview; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormShow();
    void ListBox1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void printAllClick();
    void deleteClick();
    [[nodiscard]] QStringList selectedIds() const;
    void updatePreview();
    void placeBeside(QWidget& window) const;
    void insertEntry(int index, const QString& entry);
    void removeEntry(int index);
    void showMessageBox(const QString& text);

    PrintErrorList& m_list;
    PrintErrorList::PrintFn m_print;
    MessageFn m_showMessage;
    AskFn m_ask;
    QListWidget* ListBox1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* m_printAll = nullptr; // "全部重打"
    QPushButton* m_delete = nullptr;   // "删除"
    PrintJobPreview* m_preview = nullptr;
};
