#pragma once

#include "base/Clock.h"
#include "session/SessionServices.h"
#include "session/StatusLine.h"
#include "support/FakeWebSocketClient.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The session services a module is built on, over a fake WebSocket client and a clock that
// stands at 2019/10/26 8:05:09; the status panels are recorded.
class ModuleFixture : public ::testing::Test, public StatusLine {
public:
    void setStatusText(int panel, const QString& text) override { status[panel] = text; }

protected:
    QStringList log() const { return m_services.log().lines(); }

    QString status[2];
    QTemporaryDir m_dir;
    ManualClock m_clock{QDateTime(QDate(2019, 10, 26), QTime(8, 5, 9))};
    FakeWebSocketClient m_client;
    SessionServices m_services{m_dir.path() + u'/', m_client, m_clock, *this};
};
