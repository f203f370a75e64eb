#pragma once

#include <QLocale>

namespace Desktop {

// The language of Qt's own texts (standard buttons, file dialogs, input boxes). The program's
// own texts are Chinese, so these are Chinese too whatever the desktop's locale (a fresh
// install often runs under C.UTF-8 or English): Chinese of the desktop's region when the
// desktop is Chinese (traditional characters in Taiwan or Hong Kong), else Chinese (China).
[[nodiscard]] QLocale translationLocale(const QLocale& desktop = QLocale::system());

// Loads Qt's own translations (Debian qt6-translations-l10n) for `locale` into the application.
// False when there is none for it (English stays).
bool installQtTranslations(const QLocale& locale = translationLocale());

// The application's Chinese: translationLocale() as the default locale (file types and sizes in
// the file dialogs) and Qt's translations for it. False as installQtTranslations.
bool speakChinese();

} // namespace Desktop
