/*
 * Carries out one checked change to the program folder and turns its outcome into an exit status
 * and a message. runRightsStep picks putCheckedFile or removeCheckedFile by the first argument,
 * and both let checkedTarget work out the path before they touch a file. A put then streams the
 * source into a temporary file beside the target, hashing as it writes, and renames it over the
 * target only when the digest fits. The functions keep no state between calls.
 */
#include "RightsStep.h"

#include "Install.h"
#include "NativePath.h"
#include "Sha256.h"
#include "TargetPath.h"
#include "UpdateList.h"
#include "ZoneMark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quvix {

namespace {

// The folder part of a target path, ending with its separator.
QString folderOf(const QString& target)
{
    // Without a separator lastIndexOf gives -1, so the result is empty, which staysInside refuses.
    return target.left(target.lastIndexOf(QDir::separator()) + 1);
}

// The program folder itself, links followed; nothing when it is no folder given whole.
std::optional<QString> realProgramFolder(const QString& programFolder)
{
    // A relative path would depend on the process's working directory, so it is refused before the
    // disk is looked at.
    if (programFolder.isEmpty() || !QDir::isAbsolutePath(programFolder))
        return std::nullopt;
    const QFileInfo info(programFolder);
    if (!info.isDir())
        return std::nullopt;
    return QDir(info.canonicalFilePath()).absolutePath();
}

// True when folder, or the part of it that exists, lies inside root once links (and
// junctions) are followed: a folder along the way cannot lead the step elsewhere.
bool staysInside(const QString& root, QString folder)
{
    // Climbs to the nearest existing ancestor, because canonicalFilePath is empty for a path that
    // does not exist. With /opt/app present and a missing, /opt/app/a/b/ becomes /opt/app/a, then
    // /opt/app.
    while (!folder.isEmpty() && !QFileInfo::exists(folder)) {
        const QString parent = QFileInfo(QDir::cleanPath(folder)).path();
        // A path that is its own parent is the top; without this test a missing drive would keep
        // the loop running forever.
        if (parent == QDir::cleanPath(folder))
            return false;
        folder = parent;
    }
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return false;
    const Qt::CaseSensitivity cs =
#ifdef Q_OS_WIN
        Qt::CaseInsensitive;
#else
        Qt::CaseSensitive;
#endif
    // The added slash keeps siblings out: for root /opt/app, /opt/app/x passes and /opt/app2 does
    // not.
    return real.compare(root, cs) == 0 || real.startsWith(root + QLatin1Char('/'), cs);
}

// The checked target, or why there is none.
RightsStepEnd checkedTarget(const QString& programFolder, const QString& subFolder,
                            const QString& name, QString& target)
{
    const std::optional<QString> root = realProgramFolder(programFolder);
    if (!root)
        return RightsStepEnd::OutsideFolder;
    const std::optional<QString> path =
        TargetPath(withTrailingSeparator(programFolder), subFolder, name);
    if (!path || !staysInside(*root, folderOf(*path)))
        return RightsStepEnd::OutsideFolder;
    // Written on success only, so a caller must look at the result before using target.
    target = *path;
    return RightsStepEnd::Done;
}

// Moves the finished copy over the target in one step.
bool replaceWith(const QString& copy, const QString& target)
{
#ifdef Q_OS_WIN
    const std::wstring from = QDir::toNativeSeparators(copy).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    // Without MOVEFILE_COPY_ALLOWED the call fails across volumes instead of copying, so the copy
    // has to lie on the target's volume.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    std::error_code error;
    std::filesystem::rename(fsPath(copy), fsPath(target), error);
    return !error;
#endif
}

} // namespace

RightsStepEnd putCheckedFile(const QString& programFolder, const QString& subFolder,
                             const QString& name, const QString& source, const QString& sha256Hex,
                             const QString& url)
{
    // fromHex skips characters that are not hexadecimal, so the text's form is settled here,
    // before the digest comparison relies on it.
    if (!isSha256Field(sha256Hex))
        return RightsStepEnd::WrongUse;
    QString target;
    if (const RightsStepEnd end = checkedTarget(programFolder, subFolder, name, target);
        end != RightsStepEnd::Done)
        return end;
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        return RightsStepEnd::MissingFile;
    const QString folder = folderOf(target);
    if (QFileInfo(target).isDir())
        return RightsStepEnd::CannotWrite;
    ForceFolder(folder);
    // Made by this step, beside the target: nobody else has it open or can swap it.
    auto copy = std::make_unique<QTemporaryFile>(folder + installTemporaryTemplate());
    // Until auto-removal is turned off, an early return destroys the object and with it the
    // partial file on disk.
    if (!copy->open())
        return RightsStepEnd::CannotWrite;
    Sha256 hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0)
            return RightsStepEnd::MissingFile;
        if (got == 0)
            break;
        if (copy->write(buffer.constData(), got) != got)
            return RightsStepEnd::CannotWrite;
        // The hash takes the same buffer that was just written, so it describes the copy even if
        // the source changes meanwhile.
        hash.addData(QByteArrayView(buffer.constData(), got));
    }
    if (hash.result() != QByteArray::fromHex(sha256Hex.toLatin1()))
        return RightsStepEnd::DigestMismatch;
    // Pushes out buffered data now, so that a write error shows while the target is still
    // untouched.
    if (!copy->flush())
        return RightsStepEnd::CannotWrite;
    const QString copyName = copy->fileName();
    // The handle goes before the move (Windows renames no file a handle holds that way).
    copy->setAutoRemove(false);
    copy.reset();
    // The mark goes on before the move, so the target appears already carrying it. The result is
    // not looked at: a copy that could not be marked is still installed.
    if (!url.isEmpty())
        markAsDownloaded(copyName, url);
    if (!replaceWith(copyName, target)) {
        // Auto-removal is off by now, so the copy left over has to be deleted by hand.
        QFile::remove(copyName);
        return RightsStepEnd::CannotWrite;
    }
    return RightsStepEnd::Done;
}

RightsStepEnd removeCheckedFile(const QString& programFolder, const QString& subFolder,
                                const QString& name)
{
    QString target;
    if (const RightsStepEnd end = checkedTarget(programFolder, subFolder, name, target);
        end != RightsStepEnd::Done)
        return end;
    if (!QFileInfo(target).isFile())
        return RightsStepEnd::MissingFile;
    // An empty text from uninstallFile counts as success.
    return uninstallFile(target).isEmpty() ? RightsStepEnd::Done : RightsStepEnd::CannotWrite;
}

int runRightsStep(const QStringList& arguments)
{
    RightsStepEnd end = RightsStepEnd::WrongUse;
    // A put is the mode and five values, with the URL as an optional seventh argument; value(6)
    // gives an empty string when it is left out, and then no mark is set. Other counts stay
    // WrongUse.
    if (arguments.size() >= 6 && arguments.size() <= 7 &&
        arguments[0] == QLatin1String("--rights-put"))
        end = putCheckedFile(arguments[1], arguments[2], arguments[3], arguments[4], arguments[5],
                             arguments.value(6));
    else if (arguments.size() == 4 && arguments[0] == QLatin1String("--rights-remove"))
        end = removeCheckedFile(arguments[1], arguments[2], arguments[3]);
    return int(end);
}

QString rightsStepText(RightsStepEnd end, const QString& action, const QString& folder)
{
    const QString what = action + QLatin1Char(' ') + folder;
    switch (end) {
    case RightsStepEnd::Done:
        return {};
    case RightsStepEnd::OutsideFolder:
        return QStringLiteral("%1 was refused: the file's place is outside the program folder.")
            .arg(what);
    case RightsStepEnd::MissingFile:
        return QStringLiteral("%1 was refused: the file is no longer there.").arg(what);
    case RightsStepEnd::DigestMismatch:
        return QStringLiteral("%1 was refused: the downloaded file changed after it was checked.")
            .arg(what);
    case RightsStepEnd::CannotWrite:
        return QStringLiteral(
                   "%1 failed: Windows refused the change even with administrator rights.")
            .arg(what);
    case RightsStepEnd::WrongUse:
        break;
    }
    // Reached for WrongUse and also for a number outside the enumeration, which an exit status
    // cast to the type may hold.
    return QStringLiteral("%1 failed: the step with administrator rights did not run.").arg(what);
}

RightsDecision decideRights(bool windows, bool userMayWrite, bool elevated, bool mayAsk)
{
    // An elevated process that still cannot write gets AsUser, since asking again would gain
    // nothing. On Windows, with no write access, no elevation and mayAsk false, the answer is
    // FailNoAsking.
    if (!windows || userMayWrite || elevated)
        return RightsDecision::AsUser;
    return mayAsk ? RightsDecision::AskForRights : RightsDecision::FailNoAsking;
}

QString rightsNeededText(const QString& action, const QString& folder)
{
    // The two-argument arg fills both places in one pass, so a folder whose name contains %1 or %2
    // is shown as it is.
    return QStringLiteral(
               "%1 %2 needs administrator rights. Windows will ask for them now, for this one "
               "file only.")
        .arg(action, folder);
}

QString rightsDeclinedText(const QString& action, const QString& folder)
{
    return QStringLiteral("%1 %2 needs administrator rights; Windows did not grant them.")
        .arg(action, folder);
}

QString rightsNotAskedText(const QString& action, const QString& folder)
{
    return QStringLiteral("%1 %2 needs administrator rights, which --no-elevate does not ask for.")
        .arg(action, folder);
}

} // namespace quvix
