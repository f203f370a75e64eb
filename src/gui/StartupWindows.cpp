/*
 * Keeps the factories in a map sorted by StartupWindow, whose order createAll follows.
 */
#include "gui/StartupWindows.h"

void StartupWindows::add(StartupWindow window, Factory create) {
    m_factories.insert(window, std::move(create));
}

void StartupWindows::createAll(QWidget* parent) {
    // Emptied before the first factory runs, so even a nested call finds nothing.
    const QMap<StartupWindow, Factory> factories = std::exchange(m_factories, {});
    for (const Factory& create : factories)
        create(parent);
}
