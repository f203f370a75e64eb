#pragma once

#include "base/Clock.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The traffic monitor (TJK_Form's text) and its switch (the menu item "数据监控"). Callers add to
// it only while isOn(); the window shows it through the signals.
class Monitor final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Monitor)

public:
    static constexpr int kLineLimit = 1000;

    explicit Monitor(const Clock& clock, QObject* parent = nullptr);

    [[nodiscard]] bool isOn() const { return m_on; }
    // Switching on empties the text; switching off keeps it.
    void setOn(bool on);

    // "Accept " + time stamp + three blanks + str.
    void JK_Accept_ADD(const QString& str);
    // "Send " + time stamp + three blanks + str.
    void JK_Send_ADD(const QString& str);
    // The line c, then every line of str, without time stamps.
    void JK_Write_ADDStrings(const QString& c, const QStringList& str);

    // The lines shown: an entry with line breaks is several lines, cut as Log::cutEntry cuts.
    [[nodiscard]] QStringList lines() const { return m_lines; }

Q_SIGNALS:
    void switched(bool on);
    void linesAdded(const QStringList& lines);
    void cleared();

private:
    void append(const QStringList& entries);

    const Clock& m_clock;
    QStringList m_lines;
    bool m_on = false;
};
