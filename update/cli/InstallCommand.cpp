/*
 * Runs --install, --uninstall and --upgrade from fetching the list to the exit status.
 * installCommand fetches the rows, picks those the action concerns and hands each one to install
 * to installRow, while an uninstall goes straight to uninstallEntry. Paths go to standard output
 * and messages to standard error, so a script can read the paths alone. The digests of installed
 * files gather in the row model and are saved once at the end of an install or upgrade.
 */
#include "InstallCommand.h"

#include "Failure.h"
#include "HttpClient.h"
#include "Install.h"
#include "ListSignature.h"
#include "TargetPath.h"
#include "UpdateFetch.h"
#include "UpdateListModel.h"

#include <cstdio>
#include <vector>

namespace quvix {

namespace {

void printLine(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stream, "%s\n", bytes.constData());
}

// Returns the exit status, so that a caller can print and leave in one statement.
int fail(const QString& message)
{
    printLine(stderr, message);
    return 1;
}

// Installs the file of one row; empty on success (the path printed), else the message
// for standard error.
// How the commands get administrator rights (RightsStep.h): announced on standard
// error, not asked for with --no-elevate.
RightsRoute commandRights(bool mayElevate)
{
    RightsRoute rights;
    rights.mayAsk = mayElevate;
    rights.announce = [](const QString& text) {
        printLine(stderr, text);
        std::fflush(stderr);
    };
    return rights;
}

// Hands its message back instead of printing it, since an upgrade puts the product in front and
// goes on with the next row. The caller also has to save the digests.
QString installRow(HttpClient& http, UpdateListModel& rows, int row, const QString& programFolder,
                   const RightsRoute& rights)
{
    // Declared outside the guarded call because the code after it still needs them.
    std::optional<InstallJob> job;
    InstallOutcome installed;
    QString failure;
    runGuarded(
        [&] {
            job = installJobOf(rows, row, programFolder);
            if (job)
                installed = installFile(http, *job, {}, &rights);
        },
        [&](const QString& message) { failure = message; });
    if (!failure.isNull())
        return failure;
    // An empty job without a failure means that the row offers nothing to install.
    if (!job)
        return QStringLiteral("%1 has no file to download.").arg(rows.caption(row));
    // Only a failed installation gets the extra "Failed." line; the other two messages stand by
    // themselves.
    switch (installed.end) {
    case InstallEnd::CannotOpen:
    case InstallEnd::RightsRefused:
        return installed.message;
    case InstallEnd::Failed:
        return QStringLiteral("Failed.\n") + installed.message;
    case InstallEnd::Installed:
        break;
    }
    // Keyed by the installed path, and only done after a successful install.
    if (!installed.digest.isEmpty())
        rows.digests().remember(*job->targetPath, installed.digest);
    // Flushed for each file, because output to a pipe is buffered and a long upgrade would
    // otherwise show its paths only at the end.
    printLine(stdout, *job->targetPath);
    std::fflush(stdout);
    return QString();
}

} // namespace

int installCommand(InstallAction action, const QString& product, const HostAddress& host,
                   const QString& document, const QString& programFolder, int stallTimeout,
                   bool mayElevate)
{
    const RightsRoute rights = commandRights(mayElevate);
    HttpClient http;
    http.setStallTimeout(stallTimeout);
    UpdateListModel rows;
    const auto [outcome, failure] = fetchUpdateList(http, rows, host, document, programFolder);
    if (!failure.isNull())
        return fail(failure);
    // An answer without updates leaves nothing to upgrade, which is success. For the other two
    // actions it falls through to the failure below, as the product asked for cannot be found.
    if (outcome == ListOutcome::NoUpdates && action == InstallAction::Upgrade) {
        printLine(stderr, listOutcomeMessage(outcome));
        return 0;
    }
    if (outcome != ListOutcome::Rows)
        return fail(listOutcomeMessage(outcome));

    // The rows are chosen before the first install, so the set does not change while files are
    // being replaced.
    if (action == InstallAction::Upgrade) {
        std::vector<int> outdated;
        for (int row = 0; row < rows.rowCount(); ++row) {
            if (rows.row(row).status() == RowStatus::UpdateAvailable)
                outdated.push_back(row);
        }
        if (outdated.empty()) {
            printLine(stderr, QStringLiteral("Every installed file is up to date."));
            return 0;
        }
        // One failure does not stop the rest: with three rows and one failing, two paths and one
        // message are printed and the status is 1.
        int failed = 0;
        for (const int row : outdated) {
            const QString error = installRow(http, rows, row, programFolder, rights);
            if (!error.isEmpty()) {
                printLine(stderr, rows.caption(row) + QStringLiteral(": ") + error);
                ++failed;
            }
        }
        // Reached after failures too, so the digests of the rows that did succeed are kept.
        rows.digests().save();
        return failed == 0 ? 0 : 1;
    }

    // The comparison is exact, upper and lower case included, and the first match wins when a
    // product is listed twice.
    int row = 0;
    while (row < rows.rowCount() && rows.caption(row) != product)
        ++row;
    if (row == rows.rowCount())
        return fail(QStringLiteral("There is no product %1 in the update list.").arg(product));

    if (action == InstallAction::Uninstall) {
        const auto target = TargetPath(programFolder, rows.subItem(row, UpdateRow::SubFolder),
                                       rows.subItem(row, UpdateRow::FileName));
        // "Update available" rows have their file installed too.
        if (!isInstalledStatus(rows.row(row).status()) || !target)
            return fail(QStringLiteral("%1 is not installed.").arg(product));
        const QString error = uninstallEntry(programFolder, rows.subItem(row, UpdateRow::SubFolder),
                                             rows.subItem(row, UpdateRow::FileName), &rights);
        if (!error.isEmpty())
            return fail(error);
        printLine(stdout, *target);
        return 0;
    }

    const QString error = installRow(http, rows, row, programFolder, rights);
    // Saved before the error is looked at; a failed install has remembered no digest.
    rows.digests().save();
    if (!error.isEmpty())
        return fail(error);
    return 0;
}

} // namespace quvix
