/*
 * Carries one install or uninstall through to an exit status: the list is fetched into a local
 * model, the first row whose caption equals the product is found, and that row's file is either
 * deleted or downloaded. Both actions need the list first, so an uninstall contacts the host too.
 * Failures go through fail, which prints to standard error and gives 1; a success prints the
 * target path and gives 0.
 */
#include "InstallCommand.h"

#include "Failure.h"
#include "HttpClient.h"
#include "Install.h"
#include "TargetPath.h"
#include "UpdateFetch.h"
#include "UpdateListModel.h"

#include <cstdio>

namespace {

void printLine(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stream, "%s\n", bytes.constData());
}

int fail(const QString& message)
{
    printLine(stderr, message);
    return 1;
}

} // namespace

int InstallCommand(InstallAction action, const QString& product, const QString& host,
                   const QString& document, const QString& programFolder, int stallTimeout)
{
    quvix::HttpClient http;
    http.setStallTimeout(stallTimeout);
    UpdateListModel rows;
    ListOutcome outcome = ListOutcome::Rows;
    // Null until a runGuarded handler stores a message, which is how both guarded steps below
    // report that they failed.
    QString failure;
    quvix::runGuarded(
        [&] { outcome = RequestUpdateList(http, rows, host, document, programFolder); },
        [&](const QString& message) { failure = message; });
    if (!failure.isNull())
        return fail(failure);
    if (outcome != ListOutcome::Rows)
        return fail(ListOutcomeMessage(outcome));

    int row = 0;
    while (row < rows.rowCount() && rows.caption(row) != product)
        ++row;
    if (row == rows.rowCount())
        return fail(QStringLiteral("There is no product %1 in the update list.").arg(product));

    const QString subFolder = rows.subItem(row, UpdateRow::SubFolder);
    const QString fileName = rows.subItem(row, UpdateRow::FileName);
    const auto target = TargetPath(programFolder, subFolder, fileName);

    if (action == InstallAction::Uninstall) {
        // The status was set from the disk during the fetch. Testing target as well keeps the
        // dereference below valid for a row without a path.
        if (rows.subItem(row, UpdateRow::Status) != QLatin1String("Installed") || !target)
            return fail(QStringLiteral("%1 is not installed.").arg(product));
        const QString error = UninstallFile(*target);
        if (!error.isEmpty())
            return fail(error);
        printLine(stdout, *target);
        return 0;
    }

    InstallJob job;
    job.server = rows.subItem(row, UpdateRow::RemoteServer);
    if (job.server.isEmpty())
        return fail(QStringLiteral("%1 has no file to download.").arg(product));
    job.remoteFile = rows.subItem(row, UpdateRow::RemoteFile);
    job.sha256 = rows.row(row).sha256();
    job.targetPath = target;
    // A row without a target path still gets a path to show: sub-folder "docs" and file "a.txt"
    // give programFolder followed by "docs\a.txt". Nothing is put after programFolder, so it must
    // bring its own trailing separator.
    job.shownPath = target.value_or(
        programFolder + (subFolder.isEmpty() ? QString() : subFolder + QLatin1Char('\\'))
        + fileName);
    InstallOutcome installed;
    quvix::runGuarded([&] { installed = InstallFile(http, job); },
                      [&](const QString& message) { failure = message; });
    if (!failure.isNull())
        return fail(failure);
    switch (installed.end) {
    case InstallEnd::CannotOpen:
        return fail(installed.message);
    case InstallEnd::Failed:
        return fail(QStringLiteral("Failed.\n") + installed.message);
    case InstallEnd::Installed:
        break;
    }
    printLine(stdout, *target);
    return 0;
}
