#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for texts and lists of texts (GoogleTest finds PrintTo by argument
// lookup, so these live in the global namespace, beside QString).
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << '}';
}
