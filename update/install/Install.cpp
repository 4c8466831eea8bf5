#include "Install.h"

#include "Failure.h"
#include "HttpClient.h"
#include "NativePath.h"
#include "RequestUrl.h"
#include "RightsStep.h"
#include "Sha256.h"
#include "TargetPath.h"
#include "UpdateListModel.h"
#include "VirtualStore.h"
#include "ZoneMark.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quvix {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// The temporary file an install writes into, seen by the client as one device: the
// body goes to disk as it arrives and, when a digest is wanted, through the hash.
// commit() renames it over the target; otherwise it is removed with the object.
//
// The data are not forced to the disk before the rename: that would cost a full write
// to the disk of every byte before the install ends (seconds per gigabyte), where
// curl and the file system's own rename-over-file ordering do without.
class InstallSink : public QIODevice
{
public:
    InstallSink(QString target, QString folder, bool hashing)
        : target_(std::move(target)), folder_(std::move(folder)), hashing_(hashing)
    {
    }

    bool openTemporary()
    {
        const QFileInfo existing(target_);
        // A folder of that name, or a file the user may not change, stays as it is.
        if (existing.isDir() || (existing.exists() && !existing.isWritable()))
            return false;
        // Beside the target, so the rename stays on one file system; a short name, so
        // any name the target may have still leaves room for it.
        file_->setFileTemplate(folder_ + installTemporaryTemplate());
        file_->setAutoRemove(true);
        if (!file_->open())
            return false;
        file_->setPermissions(existing.exists()
                                  ? existing.permissions()
                                  : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                        QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
        return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    // The digest of everything written; once only.
    QByteArray digest() { return hash_.result(); }

    // Empty on success, else why the target could not be replaced. With a url, the file
    // is marked as downloaded from there first (ZoneMark.h).
    QString commit(const QString& url = {})
    {
        close();
        if (!file_->flush())
            return file_->errorString();
        const QString temporary = file_->fileName();
        file_->close();
        if (file_->error() != QFileDevice::NoError)
            return file_->errorString();
#ifdef Q_OS_WIN
        // A temporary file keeps its handle until it is destroyed, and that handle forbids
        // renaming the file: let it go, then replace the target in one step.
        file_->setAutoRemove(false);
        file_.reset();
        if (!url.isEmpty())
            markAsDownloaded(temporary, url); // a file system without streams keeps no mark
        const std::wstring from = QDir::toNativeSeparators(temporary).toStdWString();
        const std::wstring to = QDir::toNativeSeparators(target_).toStdWString();
        if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            const DWORD code = GetLastError();
            DeleteFileW(from.c_str());
            if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
                code == ERROR_LOCK_VIOLATION)
                return QStringLiteral("the file is open in another program; the installed "
                                      "version is kept");
            return reasonText(QString::fromLocal8Bit(std::system_category().message(int(code))));
        }
#else
        Q_UNUSED(url);
        std::error_code error;
        std::filesystem::rename(fsPath(temporary), fsPath(target_), error);
        if (error)
            return QString::fromLocal8Bit(error.message());
        file_->setAutoRemove(false);
#endif
        return QString();
    }

protected:
    qint64 readData(char*, qint64) override
    {
        return -1;
    }
    qint64 writeData(const char* data, qint64 size) override
    {
        const qint64 written = file_->write(data, size);
        if (written != size) {
            setErrorString(file_->errorString());
            return -1;
        }
        if (hashing_)
            hash_.addData(QByteArrayView(data, size));
        return written;
    }

private:
    QString target_;
    QString folder_; // the target's folder, ending with a separator
    std::unique_ptr<QTemporaryFile> file_ = std::make_unique<QTemporaryFile>();
    Sha256 hash_;
    bool hashing_ = false;
};

// The client's VirtualStore copy of an installed file (Windows): the client sees it in
// place of the file, so once the file changes the copy goes. Elsewhere nothing.
void dropClientCopy(const QString& target)
{
#ifdef Q_OS_WIN
    if (const QString twin = virtualStoreTwin(target); !twin.isEmpty() && QFileInfo(twin).isFile())
        QFile::remove(twin);
#else
    Q_UNUSED(target);
#endif
}

const QString kInstalling = QStringLiteral("Installing into");
const QString kUninstalling = QStringLiteral("Uninstalling from");

// The message for a rights step that did not put the file in place (or remove it).
QString rightsFailure(const ElevatedRun& run, const QString& action, const QString& folder)
{
    switch (run.end) {
    case ElevatedRun::End::Declined:
        return rightsDeclinedText(action, folder);
    case ElevatedRun::End::Failed:
        return rightsStepText(RightsStepEnd::WrongUse, action, folder).chopped(1) +
               QStringLiteral(" (") + reasonText(run.reason) + QStringLiteral(").");
    case ElevatedRun::End::Finished:
        break;
    }
    return rightsStepText(RightsStepEnd(run.exitCode), action, folder);
}

} // namespace

bool RightsRoute::isWindowsSystem()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

bool RightsRoute::userMayWriteIn(const QString& folder)
{
    // The part of the folder that exists is where a file or folder would be added.
    QString existing = QDir::cleanPath(folder);
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
#ifdef Q_OS_WIN
    const std::wstring probe =
        QDir::toNativeSeparators(existing + QStringLiteral("/.qvu-rights-probe")).toStdWString();
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return true;
    }
    // Only a denial is one that rights would lift.
    return GetLastError() != ERROR_ACCESS_DENIED;
#else
    QTemporaryFile probe(existing + QStringLiteral("/.qvu-rights-probe-XXXXXX"));
    return probe.open() || QFileInfo(existing).isWritable();
#endif
}

ElevatedRun RightsRoute::runThisProgramElevated(const QStringList& arguments)
{
    return runElevated(QCoreApplication::applicationFilePath(), arguments);
}

QString shownFolder(const QString& programFolder)
{
    QString folder = QDir::toNativeSeparators(programFolder);
    while (folder.size() > 1 && folder.endsWith(QDir::separator()) &&
           !folder.endsWith(QStringLiteral(":\\")))
        folder.chop(1);
    return folder;
}

void ForceFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    // '/' separates on every platform Qt runs on.
    QString whole = path;
    for (QChar& c : whole) {
        if (isSeparator(c))
            c = QLatin1Char('/');
    }
    if (!whole.endsWith(QLatin1Char('/')))
        whole += QLatin1Char('/');
    QDir dir;
    for (qsizetype i = 1; i < whole.size(); ++i) {
        if (whole[i] == QLatin1Char('/'))
            dir.mkdir(whole.left(i + 1)); // failures ignored
    }
}

bool isExecutableName(const QString& path)
{
    return path.toUpper().endsWith(QLatin1String(".EXE"));
}

QString cannotOpenText(const QString& path)
{
    return QStringLiteral("Cannot open file for saving (") + path + QLatin1Char(')');
}

std::optional<InstallJob> installJobOf(const UpdateListModel& rows, int row,
                                       const QString& programFolder)
{
    const QString server = rows.subItem(row, UpdateRow::RemoteServer);
    if (server.isEmpty())
        return std::nullopt;
    const QString subFolder = rows.subItem(row, UpdateRow::SubFolder);
    const QString fileName = rows.subItem(row, UpdateRow::FileName);
    InstallJob job;
    job.server = HostAddress::parse(server);
    job.remoteFile = rows.subItem(row, UpdateRow::RemoteFile);
    job.sha256 = rows.row(row).sha256();
    job.targetPath = TargetPath(programFolder, subFolder, fileName);
    job.programFolder = programFolder;
    job.subFolder = subFolder;
    job.fileName = fileName;
    // The path as the row names it, for the "Cannot open" box of a row without a target.
    job.shownPath = job.targetPath.value_or(
        programFolder + (subFolder.isEmpty() ? QString() : subFolder + QLatin1Char('\\')) +
        fileName);
    return job;
}

InstallOutcome installFile(HttpClient& http, const InstallJob& job,
                           const std::function<void()>& downloading, const RightsRoute* rights)
{
    const auto cannotOpen = [&] {
        if (http.isConnected())
            http.disconnectFromHost();
        return InstallOutcome{InstallEnd::CannotOpen, cannotOpenText(job.shownPath), {}};
    };
    if (!job.targetPath)
        return cannotOpen();
    const QString& target = *job.targetPath;
    qsizetype cut = target.size();
    while (cut > 0 && !isSeparator(target[cut - 1]))
        --cut;
    if (cut == target.size())
        return cannotOpen(); // no file name
    ForceFolder(target.left(cut));

    const bool checkDigest = isSha256Field(job.sha256);
    // Where the download goes: beside the target, or, when only administrator rights
    // could write there, into a folder of the user's own until the rights step copies it.
    std::unique_ptr<QTemporaryDir> staging;
    auto sink = std::make_unique<InstallSink>(target, target.left(cut), checkDigest);
    if (!sink->openTemporary()) {
        const RightsDecision decision =
            rights ? decideRights(rights->windows, rights->userMayWrite(target.left(cut)),
                                  rights->elevated, rights->mayAsk)
                   : RightsDecision::AsUser;
        if (decision == RightsDecision::AsUser)
            return cannotOpen();
        if (decision == RightsDecision::FailNoAsking)
            return {InstallEnd::RightsRefused,
                    rightsNotAskedText(kInstalling, shownFolder(job.programFolder)),
                    {}};
        staging = std::make_unique<QTemporaryDir>();
        if (!staging->isValid())
            return cannotOpen();
        const QString folder = QDir::toNativeSeparators(staging->path()) + QDir::separator();
        // Its digest is what the rights step checks its own copy against.
        sink = std::make_unique<InstallSink>(folder + QStringLiteral("download"), folder, true);
        if (!sink->openTemporary())
            return cannotOpen();
    }
    if (downloading)
        downloading();

    // A host that cannot be looked up or a connection that cannot be opened goes to the
    // caller; sink drops its file. The client is disconnected once the target is replaced.
    const HostConnection connection(http, job.server);
    QString reason;
    QString url;
    try {
        url = documentUrl(job.server, job.remoteFile).toString(QUrl::FullyEncoded);
        http.get(job.remoteFile, *sink);
    } catch (const ConnectionFailure&) {
        throw;
    } catch (const Failure& failure) {
        reason = failure.message();
    }
    QByteArray digest;
    if (reason.isEmpty() && (checkDigest || staging)) {
        digest = sink->digest();
        if (checkDigest && digest != QByteArray::fromHex(job.sha256.toLatin1()))
            reason = QStringLiteral("The file's SHA-256 digest differs from the list's.");
    }
    if (reason.isEmpty() && staging) {
        if (const QString error = sink->commit(); !error.isEmpty())
            reason = QStringLiteral("Cannot write %1: %2.").arg(staging->path(), error);
    }
    if (!reason.isEmpty())
        return {InstallEnd::Failed, reason, {}};
    if (staging) {
        const QString folder = shownFolder(job.programFolder);
        if (rights->announce)
            rights->announce(rightsNeededText(kInstalling, folder));
        const ElevatedRun run = rights->runStep(
            {QStringLiteral("--rights-put"), job.programFolder, job.subFolder, job.fileName,
             staging->filePath(QStringLiteral("download")), sha256Hex(digest), url});
        if (run.end != ElevatedRun::End::Finished || run.exitCode != int(RightsStepEnd::Done))
            return {InstallEnd::RightsRefused, rightsFailure(run, kInstalling, folder), {}};
    } else if (const QString error = sink->commit(url); !error.isEmpty()) {
        return {
            InstallEnd::Failed, QStringLiteral("Cannot replace %1: %2.").arg(target, error), {}};
    }
    dropClientCopy(target);
    return {InstallEnd::Installed, QString(), checkDigest ? digest : QByteArray()};
}

QString reasonText(const QString& systemText)
{
    qsizetype end = systemText.size();
    while (end > 0) {
        const QChar c = systemText[end - 1];
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r') &&
            c != QLatin1Char('\n') && c != QLatin1Char('.'))
            break;
        --end;
    }
    return systemText.left(end);
}

QString uninstallFile(const QString& targetPath)
{
    // The system's own text for its code: a Windows error code there, errno elsewhere.
#ifdef Q_OS_WIN
    const std::wstring path = QDir::toNativeSeparators(targetPath).toStdWString();
    if (DeleteFileW(path.c_str()))
        return QString();
    const QString reason =
        QString::fromLocal8Bit(std::system_category().message(int(GetLastError())));
#else
    if (::unlink(QFile::encodeName(targetPath).constData()) == 0)
        return QString();
    const int code = errno;
    const QString reason = QString::fromLocal8Bit(std::generic_category().message(code));
#endif
    return QStringLiteral("Unable to uninstall component. Possible cause was that the "
                          "component is in use (e.g. loaded addon). Error was: ") +
           reasonText(reason);
}

QString uninstallEntry(const QString& programFolder, const QString& subFolder,
                       const QString& fileName, const RightsRoute* rights)
{
    const std::optional<QString> target = TargetPath(programFolder, subFolder, fileName);
    if (!target)
        return uninstallFile(QString()); // no such file: the system's own reason
#ifdef Q_OS_WIN
    // The copy the client sees goes first; it is the user's own.
    if (const QString twin = virtualStoreTwin(*target);
        !twin.isEmpty() && QFileInfo(twin).isFile()) {
        if (const QString error = uninstallFile(twin); !error.isEmpty())
            return error;
        if (!QFileInfo(*target).isFile())
            return {};
    }
#endif
    const QString error = uninstallFile(*target);
    if (error.isEmpty() || !rights)
        return error;
    const QString folder = QFileInfo(*target).absolutePath();
    switch (decideRights(rights->windows, rights->userMayWrite(folder), rights->elevated,
                         rights->mayAsk)) {
    case RightsDecision::AsUser:
        return error;
    case RightsDecision::FailNoAsking:
        return rightsNotAskedText(kUninstalling, shownFolder(programFolder));
    case RightsDecision::AskForRights:
        break;
    }
    const QString shown = shownFolder(programFolder);
    if (rights->announce)
        rights->announce(rightsNeededText(kUninstalling, shown));
    const ElevatedRun run =
        rights->runStep({QStringLiteral("--rights-remove"), programFolder, subFolder, fileName});
    if (run.end != ElevatedRun::End::Finished || run.exitCode != int(RightsStepEnd::Done))
        return rightsFailure(run, kUninstalling, shown);
    return {};
}

} // namespace quvix
