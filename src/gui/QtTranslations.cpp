/*
 * Picks a Chinese locale and loads Qt's own texts for it. speakChinese uses one locale for both
 * steps, and the default locale stays set even when no translation is found.
 */
#include "gui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QLocale Desktop::translationLocale(const QLocale& desktop) {
    if (desktop.language() == QLocale::Chinese)
        return desktop;
    // A desktop in en_US gets zh_CN, while zh_TW is returned above unchanged.
    return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}

bool Desktop::installQtTranslations(const QLocale& locale) {
    // Owned by the application: it must live as long as the texts it translates.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // An unloaded translator would otherwise stay with the application until it ends.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool Desktop::speakChinese() {
    const QLocale chinese = translationLocale();
    QLocale::setDefault(chinese);
    return installQtTranslations(chinese);
}
