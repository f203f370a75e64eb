#pragma once

#include "print/RecentJobs.h"

#include <QDialog>

#include <functional>

class PrintJobPreview;
class QLabel;
class QListWidget;
class QPushButton;

// The window "最近的小票": the network jobs that printed lately, newest first, one short row
// each (when it printed, the printer, the first words), the selected one's page as it printed,
// and "再次打印", which prints it again as a new job.
class RecentJobsWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecentJobsWindow)

public:
    // Prints an entry again; true when the printer has it.
    using PrintAgainFn = std::function<bool(const QString& entry)>;

    // `jobs` must outlive the window.
    RecentJobsWindow(RecentJobs& jobs, PrintAgainFn printAgain, QWidget* parent = nullptr);

    [[nodiscard]] QListWidget& list() const { return *m_list; }
    [[nodiscard]] PrintJobPreview& preview() const { return *m_preview; }
    [[nodiscard]] QString status() const;
    // "再次打印" for the selected row.
    void printSelected();

private:
    void fillList();
    void showSelected();
    // The selected job, or nullptr.
    [[nodiscard]] const PrintErrorRecord* selectedJob() const;

    RecentJobs& m_jobs;
    PrintAgainFn m_printAgain;
    QListWidget* m_list = nullptr;
    PrintJobPreview* m_preview = nullptr;
    QPushButton* m_printButton = nullptr;
    QLabel* m_status = nullptr;
};
