/*
 * Runs one program through the Windows shell with raised rights and reports how that ended, and
 * tells whether this process already has them. runElevated joins its arguments with
 * windowsCommandLine, because the shell takes one parameter string, and then waits for the process
 * in a nested event loop. On other platforms stubs answer and nothing is started.
 */
#include "Elevated.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <QEventLoop>
#include <QWinEventNotifier>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <system_error>
#endif

namespace quvix {

QString windowsCommandLine(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments) {
        // Backslashes are special only before a quote, so an argument without blanks, tabs or
        // quotes goes through unchanged. An empty one has to become "", or it would vanish from
        // the line.
        if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) &&
            !argument.contains(QLatin1Char('\t')) && !argument.contains(QLatin1Char('"'))) {
            quoted << argument;
            continue;
        }
        QString text = QStringLiteral("\"");
        qsizetype backslashes = 0;
        for (const QChar c : argument) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            // Held-back backslashes are written once the next character is known. Before a quote,
            // n of them become 2n+1: a\"b gives "a\\\"b". Before anything else they stay as they
            // are.
            if (c == QLatin1Char('"'))
                text += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            else
                text += QString(backslashes, QLatin1Char('\\'));
            backslashes = 0;
            text += c;
        }
        // Backslashes before the closing quote are doubled, so it stays a quote.
        text += QString(backslashes * 2, QLatin1Char('\\'));
        text += QLatin1Char('"');
        quoted << text;
    }
    return quoted.join(QLatin1Char(' '));
}

#ifdef Q_OS_WIN

ElevatedRun runElevated(const QString& program, const QStringList& arguments)
{
    // info keeps only pointers into these two strings, so they must live until ShellExecuteExW
    // returns.
    const std::wstring file = QDir::toNativeSeparators(program).toStdWString();
    const std::wstring parameters = windowsCommandLine(arguments).toStdWString();
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // The process's handle back, and no window of the step's own.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    ElevatedRun run;
    if (!ShellExecuteExW(&info)) {
        // Read at once, before another call can replace the error code.
        const DWORD code = GetLastError();
        if (code == ERROR_CANCELLED) {
            run.end = ElevatedRun::End::Declined;
            return run;
        }
        run.reason = QString::fromLocal8Bit(std::system_category().message(int(code)));
        return run;
    }
    if (!info.hProcess) {
        run.reason = QStringLiteral("the system gave no process to wait for");
        return run;
    }
    // A process handle stays signalled after the exit, so a process ending between this check and
    // the notifier's creation still wakes the loop. The notifier goes out of scope before its
    // handle is closed.
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
        QWinEventNotifier ended(info.hProcess);
        QEventLoop loop;
        QObject::connect(&ended, &QWinEventNotifier::activated, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    run.end = ElevatedRun::End::Finished;
    // An exit code of 0xFFFFFFFF becomes -1 here, the same as the field's default, so end must be
    // looked at first.
    run.exitCode = int(exitCode);
    return run;
}

bool runningElevated()
{
    HANDLE token = nullptr;
    // A token that cannot be opened or queried counts as not elevated.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
}

#else

ElevatedRun runElevated(const QString&, const QStringList&)
{
    return {ElevatedRun::End::Failed, -1,
            QStringLiteral("administrator rights are asked for on Windows only")};
}

bool runningElevated()
{
    return false;
}

#endif

} // namespace quvix
