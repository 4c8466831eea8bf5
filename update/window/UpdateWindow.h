#pragma once

// The Update program's window, TfUpdate (instance fUpdate): the product list, the menus,
// the gauge status line and the HTTP client. Every command runs through runCommand(),
// so a failure it does not handle ends in AppException (an error box, then the gauge
// reads "Ready") and never reaches Qt's event loop.
//
// The controls are private; each has its design's name as its object name, by which
// tests find it. UpdateWindowControls.cpp builds them.

#include "Failure.h"
#include "HttpClient.h"
#include "Install.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <utility>

class QAction;
class QFrame;
class QMenu;
class QTreeView;

namespace quvix {

class TKmGauge;

class UpdateListModel;

class TfUpdate : public QMainWindow
{
    Q_OBJECT

public:
    // programDirectory: the folder the program runs from; empty for the folder of the
    // running program file. It is the program folder unless the settings or a
    // system-wide build say otherwise (ProgramFolder.h).
    explicit TfUpdate(QWidget* parent = nullptr, QString programDirectory = {});
    ~TfUpdate() override;

    // Runs one command; any failure it lets escape goes to AppException.
    template <typename Command> void runCommand(Command&& command)
    {
        runGuarded(std::forward<Command>(command),
                   [this](const QString& message) { AppException(message); });
    }

    // Requests document from host and fills the list (after the caller emptied it).
    void PerformUpgrade(const HostAddress& host, const QString& document);

    // Commands and event handlers of the window.
    void FormShow();
    void AppException(const QString& message);
    void Leave();
    void doAbout();
    void doHelp();
    void doListClick();
    void doListChange();
    void doItemClick();
    bool doPopPopup(); // false cancels the popup
    void doMainSite();
    void doCustomSite();
    void doLocalHost();
    void doInstall();
    void doUninstall();
    void HTTPStatus(const QString& text);
    void HTTPWorkBegin(HttpClient::WorkMode mode, qint64 expected);
    void HTTPWork(HttpClient::WorkMode mode, qint64 countSoFar);

    // Sets every row's status from what lies at its target path.
    void RefreshStatus();

    // The selected row, or -1.
    int selectedRow() const;
    // The folder Update installs into (ProgramFolder.h), ending with a separator; empty
    // when none was found, and programFolderError() says why.
    const QString& programFolder() const { return programFolder_; }
    const QString& programFolderError() const { return folderError_; }
    // Said in the status line and on standard error at the first look-up: the folder
    // holds no client program (ProgramFolder.h); empty when it does.
    const QString& programFolderWarning() const { return folderWarning_; }
    UpdateListModel& rows() { return *rows_; }

    // While a transfer runs, the commands that would start another one or empty the
    // list are disabled (the local event loop would let them reuse the busy client).
    class TransferScope
    {
    public:
        explicit TransferScope(TfUpdate& window);
        ~TransferScope();
        TransferScope(const TransferScope&) = delete;
        TransferScope& operator=(const TransferScope&) = delete;

    private:
        TfUpdate& window_;
    };
    bool transferRunning() const { return transfers_ > 0; }

    // How install and uninstall get administrator rights when they need them (the real
    // system's by default); the window adds its own box before the system's prompt.
    void setRights(RightsRoute rights) { rights_ = std::move(rights); }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void buildMenus();
    void buildList();
    void fitSizeColumn();
    void layOutPanels();
    void updateTransferCommands();
    // Works the program folder out (once; again while there is none).
    void resolveProgramFolder();
    // The program folder for a command; throws the reason when there is none.
    const QString& requireProgramFolder();
    // Starts an installed program as the platform does, or says why it cannot.
    void runProgram(const QString& path);
    void showPopup(const QPoint& position);
    RightsRoute rightsRoute();

    // Controls, each with the design's name as its object name.
    QFrame* mainPanel_;             // Panel3: the client area
    QFrame* listPanel_;             // Panel5: around the list
    QTreeView* listView_;           // ListView1
    QFrame* statusPanel_;           // Panel4: around the gauge
    TKmGauge* gauge_;               // SB1: the status line
    HttpClient* http_;              // HTTP
    QMenu* mainMenu_;               // Main1
    QMenu* requestMenu_;            // Requestupdatelist1
    QAction* mainSiteAction_;       // Mainsite1
    QAction* customSiteAction_;     // Customsite1
    QAction* localHostAction_;      // Localhost1
    QAction* exitAction_;           // Exit1
    QMenu* itemMenu_;               // Item1
    QAction* installUpdateAction_;  // Installupdate1
    QAction* itemUninstallAction_;  // Uninstall2
    QAction* itemHelpAction_;       // Help2
    QMenu* helpMenu_;               // Help3
    QAction* aboutAction_;          // About1
    QMenu* popupMenu_;              // Pop: the list's context menu
    QAction* popupInstallAction_;   // Install1
    QAction* popupUninstallAction_; // Uninstall1
    QAction* popupHelpAction_;      // Help1

    UpdateListModel* rows_;
    QString programDirectory_;
    QString programFolder_;
    QString folderWarning_;
    QString folderError_;
    bool folderResolved_ = false;
    bool folderErrorShown_ = false;
    bool folderWarned_ = false;
    // The size announced when the current transfer began; 0 or less: none.
    qint64 expectedSize_ = 0;
    int transfers_ = 0;
    bool leaving_ = false;
    RightsRoute rights_;
};

} // namespace quvix
