#include "StartProgram.h"

#include <QProcess>
#include <QStandardPaths>

namespace quvix {

ProgramStart startProgram(const QString& path)
{
#ifdef Q_OS_WIN
    return QProcess::startDetached(path, {}) ? ProgramStart::Started : ProgramStart::Failed;
#else
    if (!path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return ProgramStart::Failed; // only Windows programs are offered to run
    QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine.isEmpty())
        wine = QStandardPaths::findExecutable(QStringLiteral("wine64"));
    if (wine.isEmpty())
        return ProgramStart::NeedsWine;
    return QProcess::startDetached(wine, {path}) ? ProgramStart::Started : ProgramStart::Failed;
#endif
}

} // namespace quvix
