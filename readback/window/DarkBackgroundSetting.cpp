/*
 * Loads and saves one boolean through a settings object opened afresh for each call, so no value
 * is cached here.
 */
#include "DarkBackgroundSetting.h"

#include "UserSettings.h"

#include <QSettings>

namespace quvix {

namespace {

const QString Key = QStringLiteral("DarkBackground");

QSettings ownSettings()
{
    return userSettings(QStringLiteral("Readback"));
}

} // namespace

bool loadDarkBackground()
{
    return ownSettings().value(Key, false).toBool();
}

void saveDarkBackground(bool dark)
{
    QSettings settings = ownSettings();
    settings.setValue(Key, dark);
    // Writes the value out now, not at the event loop's next turn.
    settings.sync();
}

} // namespace quvix
