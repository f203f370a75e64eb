// zeb-test-saver FOLDER: keeps a print-error list in FOLDER the way the agent does, step after
// step, until it is killed (PrintErrorStoreKillTest). At step k job "job-k" is begun; every third
// job prints, the others fail and join the list, which keeps its last five. "step k" is written
// once all of step k is on disk and the next job's file is written (so the file of a job that
// printed at step k is gone).

#include "print/PrintErrorStore.h"

#include <QDateTime>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zeb-test-saver FOLDER\n");
        return 2;
    }
    PrintErrorStore store(QString::fromLocal8Bit(argv[1]));
    (void)store.load(QDateTime::currentDateTimeUtc());
    // Entries of about 256 KB: each save takes a while, so that kills land in the middle.
    const QString padding(256 * 1024, u'x');
    QList<PrintErrorRecord> list;
    for (int k = 1;; ++k) {
        const QString entry = PrintErrorList::makeEntry(
            QStringLiteral("127.0.0.1"),
            QStringLiteral("D_TEXT,0,0,%1 %2|0,12,30$").arg(k).arg(padding), 9100, 576);
        const PrintErrorRecord job{entry, QDateTime::currentDateTimeUtc(),
                                   QStringLiteral("job-%1").arg(k)};
        store.beginJob(job);
        if (!store.jobWritten(nullptr))
            return 1;
        if (k > 1) {
            std::printf("step %d\n", k - 1);
            std::fflush(stdout);
        }
        if (k % 3 == 0) {
            store.endJob(false);
            continue;
        }
        list << job;
        if (list.size() > 5)
            list.removeFirst();
        store.saveLater(list);
        store.endJob(true);
        if (!store.flush(nullptr))
            return 1;
    }
}
