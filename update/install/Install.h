#pragma once

// Installing and uninstalling one offered file, for the window and the command line
// alike. An install never touches the target until the whole file is in: the body goes
// into a temporary file beside the target, which replaces the target only after the
// transfer (and the digest check, when the list gives one) succeeded. A failed install
// leaves the earlier version byte for byte as it was and no temporary file behind.

#include "Elevated.h"
#include "HostAddress.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace quvix {

class HttpClient;
class UpdateListModel;

// Creates every folder along path ('\' and '/' both separate); failures are ignored,
// since opening the target afterwards tells whether it worked.
void ForceFolder(const QString& path);

// True when the path's extension, upper-cased, is ".EXE".
bool isExecutableName(const QString& path);

// "Cannot open file for saving (" path ")".
QString cannotOpenText(const QString& path);

// What an install needs of a row.
struct InstallJob
{
    std::optional<QString> targetPath; // none when the row would leave the program folder
    QString shownPath;                 // the path the "Cannot open" box names
    HostAddress server;
    QString remoteFile;
    QString sha256; // the row's digest (64 hex digits), or empty for no check
    // The pieces of the target, for the step with administrator rights to check anew.
    QString programFolder;
    QString subFolder;
    QString fileName;
};

// How an install or uninstall gets administrator rights when the user may not change
// the program folder (RightsStep.h). The window and the command line pass one; the
// defaults are the real system's.
struct RightsRoute
{
    bool windows = isWindowsSystem();
    bool elevated = runningElevated();
    bool mayAsk = true; // false: the command line's --no-elevate
    // Said before the system's prompt: the window's box, the command line's message.
    std::function<void(const QString& text)> announce;
    // Whether the user may add files to folder (or the part of it that exists).
    std::function<bool(const QString& folder)> userMayWrite = userMayWriteIn;
    // Runs the rights step with these arguments: by default this program, elevated.
    std::function<ElevatedRun(const QStringList& arguments)> runStep = runThisProgramElevated;

    static bool isWindowsSystem();
    static bool userMayWriteIn(const QString& folder);
    static ElevatedRun runThisProgramElevated(const QStringList& arguments);
};

// The program folder as the rights messages name it: native, without its trailing
// separator ("C:\Program Files (x86)\Quvix").
QString shownFolder(const QString& programFolder);

// The install job of a row, its target under programFolder; none when the row names
// no server. The row's server is parsed here: one that names no host throws Failure
// before anything is touched.
std::optional<InstallJob> installJobOf(const UpdateListModel& rows, int row,
                                       const QString& programFolder);

enum class InstallEnd
{
    Installed,     // the target now holds the whole body
    CannotOpen,    // the target could not be created; nothing was sent
    Failed,        // the transfer or the digest check failed; the target is untouched
    RightsRefused, // administrator rights were needed and not had (message says why);
                   // the target is untouched
};

struct InstallOutcome
{
    InstallEnd end = InstallEnd::Failed;
    // CannotOpen: the box text; Failed: the reason, for the command line.
    QString message;
    // Installed with a digest to check: the installed file's SHA-256 (32 bytes), for
    // the digest cache; else empty.
    QByteArray digest;
};

// Opens the temporary file (folders created first), calls downloading(), sets the
// client's host, connects, fetches the remote file, checks the digest and replaces
// the target. A host that cannot be looked up or reached throws Failure, with
// nothing written. Only a complete 200 reply is installed; any other end is Failed.
// The client is disconnected afterwards, whatever the outcome.
//
// With rights, when the target's folder cannot take the temporary file because the user
// may not write there (Windows): the file is downloaded and checked as the user into a
// folder of the user's own, then rights.announce, then the rights step puts it in place.
// A downloaded file carries the mark of where it came from (ZoneMark.h).
InstallOutcome installFile(HttpClient& http, const InstallJob& job,
                           const std::function<void()>& downloading = {},
                           const RightsRoute* rights = nullptr);

// Deletes an installed file. Empty on success, else the text of the uninstall error box
// with the system's reason.
QString uninstallFile(const QString& targetPath);

// Uninstalls a row's file as the window and the command line do: on Windows the
// client's VirtualStore copy too (the client sees that one first), and with rights
// (RightsStep.h) when the user may not remove the file. Empty on success, else the
// message for the user.
QString uninstallEntry(const QString& programFolder, const QString& subFolder,
                       const QString& fileName, const RightsRoute* rights = nullptr);

// The system's reason for a failure as the uninstall box shows it: trailing blanks,
// line breaks and full stops removed.
QString reasonText(const QString& systemText);

} // namespace quvix
