#pragma once

#include <QString>

// Writes one event line on standard output and flushes it at once, so a test or a terminal
// sees each event as it happens. Line breaks inside `line` are written as "\n" and "\r", and
// very long lines are cut, so that one event stays one line.
void sandboxSay(const QString& line);
