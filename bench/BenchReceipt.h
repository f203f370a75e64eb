#pragma once

#include <QFile>
#include <QString>

// The benchmark receipt (receipt.txt beside this file) as one line, as a command frame
// carries it.
inline QString benchmarkReceiptScript() {
    QFile file(QStringLiteral(__FILE__).section(u'/', 0, -2) + QStringLiteral("/receipt.txt"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("receipt.txt not found beside %s", __FILE__);
    QString script = QString::fromUtf8(file.readAll());
    script.remove(u'\r');
    script.remove(u'\n');
    return script;
}
