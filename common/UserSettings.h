#pragma once

#include <QSettings>
#include <QString>

namespace quvix {

// One program's settings of the user's own: a file under the user's configuration folder
// on Linux, the key Qt uses in the user's registry on Windows.
inline QSettings userSettings(const QString& program)
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quvix"),
                     program);
}

} // namespace quvix
