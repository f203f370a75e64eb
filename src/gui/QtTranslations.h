#pragma once

#include <QLocale>

namespace Desktop {

// Loads Qt's own translations (Debian qt6-translations-l10n) for `locale` into the application,
// so that the standard dialogs and buttons (file dialogs, OK / Cancel, input boxes) speak the
// desktop's language like every other text. False when there is none for it (English stays).
bool installQtTranslations(const QLocale& locale = QLocale::system());

} // namespace Desktop
