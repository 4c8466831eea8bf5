#include "StartProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>

#include <string>
#endif

namespace quvix {

ProgramStart startProgram(const QString& path)
{
#ifdef Q_OS_WIN
    // Through the shell's open verb, as Explorer starts it: a program that asks for
    // elevation (many installers) gets the system's prompt instead of failing.
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    const std::wstring folder =
        QDir::toNativeSeparators(QFileInfo(path).absolutePath()).toStdWString();
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32 ? ProgramStart::Started : ProgramStart::Failed;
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
