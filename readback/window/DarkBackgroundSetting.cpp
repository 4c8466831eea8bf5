#include "DarkBackgroundSetting.h"

#include <QSettings>

namespace quvix {

namespace {

const QString Key = QStringLiteral("DarkBackground");

QSettings userSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quvix"),
                     QStringLiteral("Readback"));
}

} // namespace

bool loadDarkBackground()
{
    return userSettings().value(Key, false).toBool();
}

void saveDarkBackground(bool dark)
{
    QSettings settings = userSettings();
    settings.setValue(Key, dark);
    settings.sync();
}

} // namespace quvix
