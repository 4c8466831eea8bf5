#pragma once

// Administrator rights, only when needed. The client lives where a standard user of
// Windows may not write (Program Files). Update runs as the user: the download and
// every check happen there. Only when an install or uninstall must change the program
// folder and the user may not does Update ask Windows for rights, for that one change:
// it starts itself elevated in a hidden mode that does exactly one step, put a checked
// file in place or remove one, and re-checks what it was given on its own:
//
//   Update --rights-put FOLDER SUBFOLDER NAME SOURCE SHA256 [URL]
//   Update --rights-remove FOLDER SUBFOLDER NAME
//
// The target must follow the target path rule under FOLDER and stay inside it once
// links are followed; the file put in place is a copy the step makes itself, beside the
// target, whose SHA-256 is worked out from the very bytes it wrote, so a source swapped
// after the user's check is refused. Its answer is its exit status.

#include <QString>
#include <QStringList>

namespace quvix {

// What the rights step answers, as its exit status.
enum class RightsStepEnd : int
{
    Done = 0,
    WrongUse = 2,
    OutsideFolder = 3,  // the target breaks the path rule or leads out of the folder
    MissingFile = 4,    // the source (put) or the target (remove) is not there
    DigestMismatch = 5, // the bytes copied are not the ones checked
    CannotWrite = 6,    // the file system refused
};

// Puts a copy of source at the target (programFolder, subFolder, name) when its bytes
// have the SHA-256 sha256Hex (64 hexadecimal digits); with a url, the copy carries the
// mark of where it was downloaded from (ZoneMark.h). Nothing changes unless Done.
RightsStepEnd putCheckedFile(const QString& programFolder, const QString& subFolder,
                             const QString& name, const QString& source, const QString& sha256Hex,
                             const QString& url = {});

// Removes the file at the target (programFolder, subFolder, name). Nothing changes
// unless Done.
RightsStepEnd removeCheckedFile(const QString& programFolder, const QString& subFolder,
                                const QString& name);

// The hidden mode: arguments after --rights-put or --rights-remove (which is the
// first). Returns the exit status.
int runRightsStep(const QStringList& arguments);

// The user's message for a rights step that did not end Done; action is "Installing
// into" or "Uninstalling from", folder the program folder as shown.
QString rightsStepText(RightsStepEnd end, const QString& action, const QString& folder);

// What an install or uninstall does about rights.
enum class RightsDecision
{
    AsUser,       // the user may write there (or rights would not help): as before
    AskForRights, // say so in the window, then ask Windows for this one change
    FailNoAsking, // rights are needed and the command line said not to ask
};

// windows: on Windows; userMayWrite: the user can change the folder; elevated: this
// process already has rights; mayAsk: asking is allowed (--no-elevate not given).
RightsDecision decideRights(bool windows, bool userMayWrite, bool elevated, bool mayAsk);

// The box before the system's prompt: "Installing into FOLDER needs administrator
// rights. ..." (action as for rightsStepText).
QString rightsNeededText(const QString& action, const QString& folder);

// "Installing into FOLDER needs administrator rights; Windows did not grant them."
QString rightsDeclinedText(const QString& action, const QString& folder);

// The command line with --no-elevate: rights would be needed, not asked for.
QString rightsNotAskedText(const QString& action, const QString& folder);

} // namespace quvix
