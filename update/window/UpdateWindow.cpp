#include "UpdateWindow.h"

#include "CustomSiteDialog.h"
#include "Install.h"
#include "KmGauge.h"
#include "ListSignature.h"
#include "ProgramFolder.h"
#include "Prompt.h"
#include "StartProgram.h"
#include "TargetPath.h"
#include "TransferProgress.h"
#include "UpdateFetch.h"
#include "UpdateListModel.h"
#include "UpdateSettings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

namespace quvix {

namespace {

// Asks a yes/no question (title "Confirm"); true exactly when the user answers "Yes".
bool Confirm(const QString& question, QWidget* parent, BoxDefault byDefault = BoxDefault::Yes)
{
    return showBox(parent, BoxKind::Confirm, question, byDefault);
}

} // namespace

TfUpdate::TfUpdate(QWidget* parent, QString programDirectory)
    : QMainWindow(parent), rows_(new UpdateListModel(this)),
      programDirectory_(std::move(programDirectory))
{
    FormCreate();
}

TfUpdate::~TfUpdate() = default;

bool TfUpdate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainPanel_ && event->type() == QEvent::Resize)
        layOutPanels();
    return QMainWindow::eventFilter(watched, event);
}

bool TfUpdate::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        runCommand([this] { FormShow(); });
    return QMainWindow::event(event);
}

void TfUpdate::showEvent(QShowEvent* event)
{
    // Activation may come late or never on some platforms; the folder must be known
    // before the first command.
    runCommand([this] { FormShow(); });
    QMainWindow::showEvent(event);
    if (!folderError_.isEmpty() && !folderErrorShown_) {
        // Said once, when the window is up; every command that needs the folder says
        // it again.
        folderErrorShown_ = true;
        QTimer::singleShot(0, this, [this] {
            if (!folderError_.isEmpty())
                AppException(folderError_);
        });
    }
}

void TfUpdate::closeEvent(QCloseEvent* event)
{
    if (transferRunning()) {
        // A transfer waits in a nested loop; end the program the way "Exit" does.
        event->accept();
        Leave();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TfUpdate::FormShow()
{
    // Worked out at the first activation: a system-wide build reads the client's
    // registry, which is too slow to read again at every activation.
    if (!folderResolved_)
        resolveProgramFolder();
}

void TfUpdate::resolveProgramFolder()
{
    const QString directory =
        programDirectory_.isEmpty() ? QCoreApplication::applicationDirPath() : programDirectory_;
    const ProgramFolderResult result =
        quvix::resolveProgramFolder(buildFolderRule(), QDir::toNativeSeparators(directory), true);
    programFolder_ = result.folder;
    folderError_ = result.error;
    folderWarning_ = result.warning;
    folderResolved_ = true;
    if (!folderWarning_.isEmpty() && !folderWarned_) {
        // Said once; what Update does stays the same.
        folderWarned_ = true;
        gauge_->setText(folderWarning_);
        gauge_->refresh();
        std::fprintf(stderr, "%s\n", folderWarning_.toUtf8().constData());
    }
}

const QString& TfUpdate::requireProgramFolder()
{
    if (!folderResolved_ || !folderError_.isEmpty())
        resolveProgramFolder(); // the user may have named it in the settings meanwhile
    if (!folderError_.isEmpty())
        throw Failure(folderError_);
    return programFolder_;
}

void TfUpdate::AppException(const QString& message)
{
    if (leaving_)
        return;
    showBox(this, BoxKind::Error, message);
    gauge_->setText(QStringLiteral("Ready"));
    gauge_->refresh();
}

void TfUpdate::Leave()
{
    leaving_ = true;
    if (http_->isConnected())
        http_->disconnectFromHost();
    hide();
    // Ends every event loop, a transfer's nested one included.
    QCoreApplication::exit(0);
}

void TfUpdate::doAbout()
{
    showBox(this, BoxKind::Information,
            QStringLiteral("Quvix 4.5+ update tool\r\rHit Main, then choose update from the "
                           "main site. Once the list is retrieved, you can double-click it "
                           "to install"));
}

int TfUpdate::selectedRow() const
{
    const QModelIndexList selected = listView_->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TfUpdate::doHelp()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    showBox(this, BoxKind::Information, rows_->subItem(row, UpdateRow::HelpText));
}

void TfUpdate::doListClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const QChar quote = QLatin1Char('"');
    gauge_->setText(quote + rows_->subItem(row, UpdateRow::RemoteFile) + quote +
                    QStringLiteral(" from ") + quote +
                    rows_->subItem(row, UpdateRow::RemoteServer) + quote);
    gauge_->refresh();
}

void TfUpdate::doListChange()
{
    itemMenu_->menuAction()->setEnabled(selectedRow() >= 0);
}

void TfUpdate::doItemClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // "Update available" rows have their file installed too.
    itemUninstallAction_->setEnabled(isInstalledStatus(rows_->row(row).status()));
}

bool TfUpdate::doPopPopup()
{
    const int row = selectedRow();
    if (row < 0)
        return false;
    popupUninstallAction_->setEnabled(isInstalledStatus(rows_->row(row).status()));
    return true;
}

void TfUpdate::showPopup(const QPoint& position)
{
    bool show = false;
    runCommand([this, &show] { show = doPopPopup(); });
    if (show)
        popupMenu_->popup(listView_->viewport()->mapToGlobal(position));
}

void TfUpdate::doMainSite()
{
    if (transferRunning())
        return;
    // A host that is none is refused before the list is emptied.
    const HostAddress host = HostAddress::parse(mainUpdateHost());
    rows_->clear();
    PerformUpgrade(host, defaultUpdateDocument());
}

void TfUpdate::doLocalHost()
{
    if (transferRunning())
        return;
    rows_->clear();
    PerformUpgrade(HostAddress{QStringLiteral("localhost")}, defaultUpdateDocument());
}

void TfUpdate::doCustomSite()
{
    if (transferRunning())
        return;
    TDetails details;
    if (execModal(details) != TDetails::kOkResult)
        return;
    const QString document = details.document();
    if (transferRunning())
        return; // a transfer began while the dialog was open
    const HostAddress host = HostAddress::parse(details.host());
    rows_->clear();
    PerformUpgrade(host, document);
}

void TfUpdate::PerformUpgrade(const HostAddress& host, const QString& document)
{
    const QString& folder = requireProgramFolder();
    const ConfiguredKeys keys = publisherKeysFor(host);
    const TransferScope scope(*this);
    // The digests of a large installed set take a while: the rows say "Seeking..." until
    // they are read, and the window answers meanwhile.
    const ListOutcome outcome =
        requestUpdateList(*http_, *rows_, host, document, folder, keys.keys, true);
    if (leaving_)
        return;
    // Whether the list was signed, and by which key, stays in the status line.
    gauge_->setText(trustText(rows_->trust()));
    gauge_->refresh();
    if (outcome != ListOutcome::Rows)
        showBox(this, BoxKind::Plain, listOutcomeMessage(outcome));
}

void TfUpdate::RefreshStatus()
{
    rows_->refreshStatuses(requireProgramFolder());
}

void TfUpdate::HTTPStatus(const QString& text)
{
    gauge_->setText(text);
    gauge_->refresh();
}

void TfUpdate::HTTPWorkBegin(HttpClient::WorkMode /*mode*/, qint64 expected)
{
    expectedSize_ = expected;
}

void TfUpdate::HTTPWork(HttpClient::WorkMode mode, qint64 countSoFar)
{
    const ProgressReport report =
        progressText(mode == HttpClient::WorkMode::Read, countSoFar, expectedSize_);
    gauge_->setText(report.text);
    gauge_->setProgress(report.percent);
    gauge_->refresh();
}

TfUpdate::TransferScope::TransferScope(TfUpdate& window) : window_(window)
{
    ++window_.transfers_;
    window_.updateTransferCommands();
}

TfUpdate::TransferScope::~TransferScope()
{
    --window_.transfers_;
    window_.updateTransferCommands();
}

void TfUpdate::updateTransferCommands()
{
    const bool idle = !transferRunning();
    for (QAction* action : {mainSiteAction_, customSiteAction_, localHostAction_,
                            installUpdateAction_, popupInstallAction_})
        action->setEnabled(idle);
}

// The install and uninstall commands; the work itself is in Install.cpp.

void TfUpdate::doInstall()
{
    // A double-click or Enter on the list reaches here even while the menu commands are
    // disabled for a running transfer.
    if (transferRunning())
        return;
    const int row = selectedRow();
    if (row < 0)
        return;
    if (rows().subItem(row, UpdateRow::RemoteServer).isEmpty())
        return;
    QString question = QStringLiteral("Would you like to download an install update?");
    if (!rows().trust().isSigned)
        question += QStringLiteral("\r\rThe update list is not signed: nothing shows that this "
                                   "file is its publisher's.");
    if (!Confirm(question, this))
        return;

    // A server that names no host goes on to AppException, before anything is touched.
    const std::optional<InstallJob> job = installJobOf(rows(), row, requireProgramFolder());
    if (!job)
        return;
    const auto gauge = [this](const QString& text) {
        gauge_->setText(text);
        gauge_->refresh();
    };
    InstallOutcome outcome;
    {
        const TransferScope scope(*this);
        // A connection that cannot be made goes on to AppException.
        const RightsRoute rights = rightsRoute();
        outcome = installFile(
            *http_, *job, [&] { gauge(QStringLiteral("Downloading ...")); }, &rights);
    }
    switch (outcome.end) {
    case InstallEnd::CannotOpen:
        showBox(this, BoxKind::Error, outcome.message);
        return;
    case InstallEnd::Failed:
        gauge(QStringLiteral("Failed."));
        return;
    case InstallEnd::RightsRefused:
        gauge(QStringLiteral("Failed."));
        showBox(this, BoxKind::Error, outcome.message);
        return;
    case InstallEnd::Installed:
        break;
    }
    gauge(QStringLiteral("Success."));
    if (!outcome.digest.isEmpty())
        rows().digests().remember(*job->targetPath, outcome.digest);
    RefreshStatus();
    if (isExecutableName(*job->targetPath) &&
        // Running downloaded code takes a deliberate Yes: Enter answers No.
        Confirm(QStringLiteral("File is an executable. Run now?"), this, BoxDefault::No))
        runProgram(*job->targetPath);
}

void TfUpdate::runProgram(const QString& path)
{
    switch (startProgram(path)) {
    case ProgramStart::Started:
        break;
    case ProgramStart::NeedsWine:
        showBox(this, BoxKind::Information,
                QStringLiteral("Wine is needed to run %1, and it is not installed.").arg(path));
        break;
    case ProgramStart::Failed:
        showBox(this, BoxKind::Error, QStringLiteral("Cannot start %1.").arg(path));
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
    if (!isInstalledStatus(list.row(row).status()))
        return;
    const QString& folder = requireProgramFolder();
    // The statuses are refreshed whatever happens below.
    struct Refresh
    {
        TfUpdate& window;
        ~Refresh()
        {
            window.runCommand([this] { window.RefreshStatus(); });
        }
    } refresh{*this};
    const auto target = TargetPath(folder, list.subItem(row, UpdateRow::SubFolder),
                                   list.subItem(row, UpdateRow::FileName));
    if (!target)
        return;
    const RightsRoute rights = rightsRoute();
    const QString error = uninstallEntry(folder, list.subItem(row, UpdateRow::SubFolder),
                                         list.subItem(row, UpdateRow::FileName), &rights);
    if (!error.isEmpty())
        showBox(this, BoxKind::Error, error);
}

RightsRoute TfUpdate::rightsRoute()
{
    RightsRoute rights = rights_;
    // Said in the window first, then the system's prompt.
    rights.announce = [this](const QString& text) { showBox(this, BoxKind::Information, text); };
    return rights;
}

} // namespace quvix
