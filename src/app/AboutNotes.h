#pragma once

#include <QStringList>

// The programming notes of the About box, one entry per line, in four sections: the print
// script's keywords, its separators and drawing commands with an example each, the command
// frames the agent accepts, and the change history. Fixed texts; the same on every call.
[[nodiscard]] QStringList aboutNotes();
