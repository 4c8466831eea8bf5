// TfUpdate's install and uninstall commands; the work itself is in Install.cpp.

#include "qvUpdate.h"

#include "Install.h"
#include "KmGauge.h"
#include "Prompt.h"
#include "TargetPath.h"
#include "UpdateListModel.h"

#include "StartProgram.h"

#include <QDir>

namespace {

// The path a row names, joined as it stands, for the "Cannot open" box of a row that
// has no target path.
QString namedPath(const QString& programFolder, const QString& subFolder,
                  const QString& fileName)
{
    if (subFolder.isEmpty())
        return programFolder + fileName;
    return programFolder + subFolder + QLatin1Char('\\') + fileName;
}

} // namespace

void TfUpdate::doInstall()
{
    // A double-click or Enter on the list reaches here even while the menu commands are
    // disabled for a running transfer.
    if (transferRunning())
        return;
    const int row = selectedRow();
    if (row < 0)
        return;
    const UpdateListModel& list = rows();
    InstallJob job;
    job.server = list.subItem(row, UpdateRow::RemoteServer);
    if (job.server.isEmpty())
        return;
    const QString subFolder = list.subItem(row, UpdateRow::SubFolder);
    const QString fileName = list.subItem(row, UpdateRow::FileName);
    job.remoteFile = list.subItem(row, UpdateRow::RemoteFile);
    job.sha256 = list.row(row).sha256();
    if (!Confirm(QStringLiteral("Would you like to download an install update?"), this))
        return;

    const QString& folder = requireProgramFolder();
    job.targetPath = TargetPath(folder, subFolder, fileName);
    job.shownPath = job.targetPath.value_or(namedPath(folder, subFolder, fileName));
    const auto gauge = [this](const QString& text) {
        SB1->setText(text);
        SB1->refresh();
    };
    InstallOutcome outcome;
    {
        const TransferScope scope(*this);
        // A connection that cannot be made goes on to AppException.
        outcome = InstallFile(*HTTP, job, [&] { gauge(QStringLiteral("Downloading ...")); });
    }
    switch (outcome.end) {
    case InstallEnd::CannotOpen:
        quvix::showBox(this, quvix::BoxKind::Error, outcome.message);
        return;
    case InstallEnd::Failed:
        gauge(QStringLiteral("Failed."));
        return;
    case InstallEnd::Installed:
        break;
    }
    gauge(QStringLiteral("Success."));
    if (!outcome.digest.isEmpty())
        rows().digests().remember(*job.targetPath, outcome.digest);
    RefreshStatus();
    if (IsExecutableName(*job.targetPath)
        && Confirm(QStringLiteral("File is an executable. Run now?"), this))
        runProgram(*job.targetPath);
}

void TfUpdate::runProgram(const QString& path)
{
    switch (quvix::startProgram(path)) {
    case quvix::ProgramStart::Started:
        break;
    case quvix::ProgramStart::NeedsWine:
        quvix::showBox(this, quvix::BoxKind::Information,
                       QStringLiteral("Wine is needed to run %1, and it is not installed.").arg(path));
        break;
    case quvix::ProgramStart::Failed:
        quvix::showBox(this, quvix::BoxKind::Error, QStringLiteral("Cannot start %1.").arg(path));
        break;
    }
}

void TfUpdate::doUninstall()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const UpdateListModel& list = rows();
    // "Update available" rows have their file installed too.
    if (!IsInstalledStatus(list.row(row).status()))
        return;
    const QString& folder = requireProgramFolder();
    // The statuses are refreshed whatever happens below.
    struct Refresh
    {
        TfUpdate& window;
        ~Refresh() { window.runCommand([this] { window.RefreshStatus(); }); }
    } refresh{*this};
    const auto target = TargetPath(folder, list.subItem(row, UpdateRow::SubFolder),
                                   list.subItem(row, UpdateRow::FileName));
    if (!target)
        return;
    const QString error = UninstallFile(*target);
    if (!error.isEmpty())
        quvix::showBox(this, quvix::BoxKind::Error, error);
}
