#pragma once

// Running a program with administrator rights for one step (Windows only): the shell's
// "runas" verb, which shows the system's prompt. The program runs hidden; the caller
// waits for its end while its own window keeps painting and answering. Elsewhere there
// is no such prompt and nothing is started.

#include <QString>
#include <QStringList>

namespace quvix {

struct ElevatedRun
{
    enum class End
    {
        Finished, // the program ran and ended with exitCode
        Declined, // the user (or the system's policy) did not grant the rights
        Failed,   // it could not be started; reason says why
    };
    End end = End::Failed;
    int exitCode = -1;
    QString reason;
};

// Starts program with arguments through the "runas" verb and waits for its end.
ElevatedRun runElevated(const QString& program, const QStringList& arguments);

// True when this process already runs with administrator rights (an elevated token).
// False elsewhere than on Windows.
bool runningElevated();

// The arguments as one Windows command line, each read back whole by the usual rules
// (CommandLineToArgvW): quoted when it holds a blank or a quote or is empty, quotes and
// the backslashes before them escaped.
QString windowsCommandLine(const QStringList& arguments);

} // namespace quvix
