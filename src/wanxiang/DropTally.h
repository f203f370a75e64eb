#pragma once

#include <QString>

#include <atomic>
#include <functional>

// Counts what a bound dropped and has one line written per run of drops rather than one per
// drop: the first drop after a report posts a report, which writes the count gathered until it
// runs. add() may be called from any thread; the report runs where `post` sends it.
class DropTally final {
public:
    using Post = std::function<void(std::function<void()> report)>;
    using Write = std::function<void(const QString& line)>;

    // `line` holds %1 for the number dropped. `post` and `write` must outlive the tally's
    // reports; a report that runs after the tally has gone must not be possible.
    DropTally(QString line, Post post, Write write)
        : m_line(std::move(line))
        , m_post(std::move(post))
        , m_write(std::move(write)) {}
    DropTally(const DropTally&) = delete;
    DropTally& operator=(const DropTally&) = delete;

    void add(int dropped) {
        if (dropped <= 0)
            return;
        if (m_count.fetch_add(dropped) == 0)
            m_post([this] { flush(); });
    }
    // Writes the line for the drops gathered so far, if any (also on the way out, before a
    // posted report has run).
    void flush() {
        if (const int count = m_count.exchange(0); count > 0)
            m_write(m_line.arg(count));
    }

private:
    QString m_line;
    Post m_post;
    Write m_write;
    std::atomic<int> m_count{0};
};
