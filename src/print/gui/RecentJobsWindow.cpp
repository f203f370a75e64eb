/*
 * Lists stored jobs beside a preview of the selected one and prints that one again on request. A
 * row carries just its job's id, and selectedJob looks the record up afresh, so no row depends on
 * a pointer into a list that changes. RecentJobs::changed leads to fillList, which rebuilds the
 * rows; a new selection leads to showSelected, which updates the preview and the button.
 */
#include "print/gui/RecentJobsWindow.h"

#include "gui/WindowFrame.h"
#include "print/gui/PrintJobPreview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Replaces the preview's default label, which speaks of the time of failure.
const QString kPrintedAt = QStringLiteral("打印时间");
constexpr int kIdRole = Qt::UserRole;
} // namespace

RecentJobsWindow::RecentJobsWindow(RecentJobs& jobs, PrintAgainFn printAgain, QWidget* parent)
    : QDialog(parent)
    , m_jobs(jobs)
    , m_printAgain(std::move(printAgain))
    , m_list(new QListWidget(this))
    , m_preview(new PrintJobPreview(this))
    , m_printButton(new QPushButton(QStringLiteral("再次打印"), this))
    , m_status(new QLabel(this)) {
    // Within a 1024 × 768 screen, frame and task bar included.
    setWindowFrame(*this, QStringLiteral("最近的小票"), FrameStyle::Sizeable, QSize(900, 620),
                   Placement::ScreenCentre);
    setObjectName(QStringLiteral("RecentJobsWindow"));
    m_list->setObjectName(QStringLiteral("Jobs"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Short rows of one height: 200 receipts of 50 KB open without laying out a script.
    m_list->setWordWrap(false);
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideRight);
    // The preview is a QDialog and would open as a window of its own; the plain widget flag lets
    // it sit in the layout.
    m_preview->setWindowFlags(Qt::Widget);
    // setHint only stores the text; the showNothing call after it puts the text on screen.
    m_preview->setHint(QStringLiteral("请在列表中选择一张小票"));
    m_preview->showNothing();
    m_printButton->setObjectName(QStringLiteral("PrintAgain"));
    m_printButton->setEnabled(false);
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->setWordWrap(true);

    auto* left = new QVBoxLayout;
    left->addWidget(m_list, 1);
    left->addWidget(m_status);
    left->addWidget(m_printButton, 0, Qt::AlignRight);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(m_preview, 1);

    connect(m_list, &QListWidget::itemSelectionChanged, this, &RecentJobsWindow::showSelected);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &RecentJobsWindow::printSelected);
    connect(m_printButton, &QPushButton::clicked, this, &RecentJobsWindow::printSelected);
    connect(&m_jobs, &RecentJobs::changed, this, &RecentJobsWindow::fillList);
    // The signal reports later changes only, so the jobs already there are loaded by hand.
    fillList();
}

QString RecentJobsWindow::status() const {
    return m_status->text();
}

// Newest first; the selected job stays selected while it is in the list.
void RecentJobsWindow::fillList() {
    // The id is copied before the rows are cleared, because selectedJob reads the selection from
    // them.
    const PrintErrorRecord* selected = selectedJob();
    const QString selectedId = selected ? selected->id : QString();
    // Clearing and reselecting would otherwise emit selection changes, and the preview would go
    // blank and render the same page again at each refill.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    const QList<PrintErrorRecord>& jobs = m_jobs.jobs();
    int selectRow = -1;
    // Walks from the back because the newest job is last. With three jobs, index 2 becomes row 0
    // and index 0 becomes row 2.
    for (qsizetype i = jobs.size() - 1; i >= 0; --i) {
        auto* item = new QListWidgetItem(PrintErrorList::rowText(jobs.at(i)), m_list);
        item->setData(kIdRole, jobs.at(i).id);
        if (jobs.at(i).id == selectedId)
            selectRow = m_list->count() - 1;
    }
    m_list->setCurrentRow(selectRow);
    // Signals are blocked, so a selection that is gone must be shown by hand. A job that is still
    // selected is already in the preview.
    if (selectRow < 0)
        showSelected();
}

// The pointer leads into the list held by m_jobs and is good only until that list changes. It is
// null with no selection, or when the id is no longer in the list.
const PrintErrorRecord* RecentJobsWindow::selectedJob() const {
    const QList<QListWidgetItem*> items = m_list->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const QString id = items.first()->data(kIdRole).toString();
    for (const PrintErrorRecord& job : m_jobs.jobs())
        if (job.id == id)
            return &job;
    return nullptr;
}

void RecentJobsWindow::showSelected() {
    const PrintErrorRecord* job = selectedJob();
    m_printButton->setEnabled(job != nullptr);
    if (job)
        m_preview->showRecord(*job, kPrintedAt);
    else
        m_preview->showNothing();
}

void RecentJobsWindow::printSelected() {
    const PrintErrorRecord* job = selectedJob();
    if (!job)
        return;
    const QString entry = job->entry; // the list may change while it prints
    // Also taken before printing, for the same reason: job may no longer point to a record when
    // the status line is written.
    const QString row = PrintErrorList::rowText(*job);
    m_status->setText(m_printAgain(entry)
                          ? QStringLiteral("已再次打印 : ") + row
                          : QStringLiteral("再次打印失败，作业已放入“出错处理”列表 : ") + row);
}
