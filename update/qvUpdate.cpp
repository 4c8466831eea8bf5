/*
 * Builds the main window in code and connects menus, list and transfer to their handlers. A
 * request for a list clears the model, settles the program folder and publisher key, then has
 * RequestUpdateList fill the rows while the client's signals drive the gauge. The window goes on
 * answering events during a transfer, so handlers can run in the middle of one: the transfer count
 * keeps a second request out, and leaving_ silences what is still unwinding after the user has
 * left.
 */
#include "qvUpdate.h"

#include "KmGauge.h"
#include "ListSignature.h"
#include "ProgramFolder.h"
#include "Prompt.h"
#include "UpdateCustom.h"
#include "UpdateFetch.h"
#include "UpdateListModel.h"
#include "UpdateSupport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The parent owns the panel. No layout is set here: Panel4 and Panel5 get theirs in buildList, and
// their own places come from layOutPanels.
QFrame* makePanel(const char* name, QWidget* parent, QFrame::Shadow shadow, int borderWidth)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | shadow);
    panel->setLineWidth(1);
    panel->setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    return panel;
}

QAction* addCommand(QMenu* menu, const char* name, const QString& text)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    return action;
}

void addSeparator(QMenu* menu, const char* name)
{
    // A separator is an action too, so it can carry an object name.
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

} // namespace

// The model is made before FormCreate runs, because buildList hands it to the view. An empty
// programDirectory stands for the application's own folder.
TfUpdate::TfUpdate(QWidget* parent, QString programDirectory)
    : QMainWindow(parent), Rows_(new UpdateListModel(this)),
      programDirectory_(std::move(programDirectory))
{
    FormCreate();
}

TfUpdate::~TfUpdate() = default;

// The order of the steps matters: buildList needs both panels and the gauge, and buildMenus needs
// the list view as parent of the popup menu. The list's handlers use Item1, which exists only
// after buildMenus, so the rows must not change before then.
void TfUpdate::FormCreate()
{
    setObjectName(QStringLiteral("fUpdate"));
    setWindowTitle(QStringLiteral("Update Quvix"));
    QFont font(QStringLiteral("MS Sans Serif"));
    // A size in pixels does not follow the screen's font resolution, in keeping with the pixel
    // sizes of the panels and columns.
    font.setPixelSize(11);
    setFont(font);

    Panel3 = makePanel("Panel3", this, QFrame::Sunken, 3);
    setCentralWidget(Panel3);
    Panel5 = makePanel("Panel5", Panel3, QFrame::Sunken, 3);
    Panel4 = makePanel("Panel4", Panel3, QFrame::Sunken, 1);
    // Panel3 has no layout to place its two children, so its resizes are watched and eventFilter
    // places them.
    Panel3->installEventFilter(this);

    SB1 = new TKmGauge(Panel4);
    SB1->setObjectName(QStringLiteral("SB1"));
    SB1->setBorderStyle(TBorderStyle::bsNone);
    SB1->setForeColor(QColor(0, 0, 128));
    SB1->setBackColor(palette().color(QPalette::Button));
    // The gauge runs to 100 because HTTPWork feeds it a percentage.
    SB1->setMaxValue(100);
    SB1->setText(QStringLiteral(" "));

    HTTP = new quvix::HttpClient(this);
    HTTP->setObjectName(QStringLiteral("HTTP"));
    connect(HTTP, &quvix::HttpClient::status, this, &TfUpdate::HTTPStatus);
    connect(HTTP, &quvix::HttpClient::workBegin, this, &TfUpdate::HTTPWorkBegin);
    connect(HTTP, &quvix::HttpClient::work, this, &TfUpdate::HTTPWork);

    buildList();
    buildMenus();
    layOutPanels();

    // The client area is 688 x 431 below the menu bar.
    resize(688, 431 + menuBar()->sizeHint().height());
    // Centres the window on the usable part of the screen. On an area 1920 wide starting at 0 the
    // centre is 959, the window's own is 343, and the left edge lands at 616.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfUpdate::buildList()
{
    ListView1 = new QTreeView(Panel5);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setFrameShape(QFrame::NoFrame);
    ListView1->setModel(Rows_);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSortingEnabled(false);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);

    QHeaderView* header = ListView1->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // The smallest size allowed must be 0 before the widths are set, since three columns are kept
    // at that width.
    header->setMinimumSectionSize(0);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // "URL", "remote server" and "remote file" are kept, at width 0.
    const int widths[] = {0, 150, 0, 0, 0, 50, 100};
    // Column 0 takes the space the others leave, so its entry in widths is not used. Columns 2 to
    // 4 are Fixed as well as 0 wide, so that they cannot be dragged open; columns 1, 5 and 6 start
    // at 150, 50 and 100 pixels and can be resized.
    for (int column = 1; column < 7; ++column) {
        header->setSectionResizeMode(column, widths[column] == 0 ? QHeaderView::Fixed
                                                                 : QHeaderView::Interactive);
        header->resizeSection(column, widths[column]);
    }

    auto* layout = new QVBoxLayout(Panel5);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ListView1);
    auto* gaugeLayout = new QVBoxLayout(Panel4);
    gaugeLayout->setContentsMargins(0, 0, 0, 0);
    gaugeLayout->addWidget(SB1);

    // setModel gives the view a new selection model, so this connection has to come after it and
    // would have to be made again if the model were replaced.
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { runCommand([this] { doListChange(); }); });
    // A model reset drops the selection without selectionChanged, so the Item menu would stay
    // enabled with no row selected if this were not handled as well.
    connect(Rows_, &QAbstractItemModel::modelReset, this,
            [this] { runCommand([this] { doListChange(); }); });
    connect(ListView1, &QAbstractItemView::clicked, this,
            [this] { runCommand([this] { doListClick(); }); });
    connect(ListView1, &QAbstractItemView::doubleClicked, this,
            [this] { runCommand([this] { doInstall(); }); });
    connect(ListView1, &QWidget::customContextMenuRequested, this, &TfUpdate::showPopup);
}

void TfUpdate::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    Main1 = bar->addMenu(QStringLiteral("Main"));
    Main1->setObjectName(QStringLiteral("Main1"));
    Requestupdatelist1 = Main1->addMenu(QStringLiteral("Request update list"));
    Requestupdatelist1->setObjectName(QStringLiteral("Requestupdatelist1"));
    Mainsite1 = addCommand(Requestupdatelist1, "Mainsite1", QStringLiteral("Main site"));
    Customsite1 = addCommand(Requestupdatelist1, "Customsite1", QStringLiteral("Custom site"));
    addSeparator(Requestupdatelist1, "N3");
    Localhost1 = addCommand(Requestupdatelist1, "Localhost1", QStringLiteral("Localhost"));
    // Hidden from the user, yet bound and switched with the other commands below.
    Localhost1->setVisible(false);
    addSeparator(Main1, "N1");
    Exit1 = addCommand(Main1, "Exit1", QStringLiteral("Exit"));

    Item1 = bar->addMenu(QStringLiteral("Item"));
    Item1->setObjectName(QStringLiteral("Item1"));
    // Disabled until a row is selected; doListChange switches it from then on.
    Item1->menuAction()->setEnabled(false);
    Installupdate1 = addCommand(Item1, "Installupdate1", QStringLiteral("Install update"));
    Uninstall2 = addCommand(Item1, "Uninstall2", QStringLiteral("Uninstall"));
    Help2 = addCommand(Item1, "Help2", QStringLiteral("Help"));

    Help3 = bar->addMenu(QStringLiteral("Help"));
    Help3->setObjectName(QStringLiteral("Help3"));
    About1 = addCommand(Help3, "About1", QStringLiteral("About"));

    Pop = new QMenu(ListView1);
    Pop->setObjectName(QStringLiteral("Pop"));
    Install1 = addCommand(Pop, "Install1", QStringLiteral("Install"));
    Uninstall1 = addCommand(Pop, "Uninstall1", QStringLiteral("Uninstall"));
    addSeparator(Pop, "N2");
    Help1 = addCommand(Pop, "Help1", QStringLiteral("Help"));

    // The handler is captured by value because the connection outlives this function.
    const auto bind = [this](QAction* action, void (TfUpdate::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { runCommand([this, handler] { (this->*handler)(); }); });
    };
    bind(Mainsite1, &TfUpdate::doMainSite);
    bind(Customsite1, &TfUpdate::doCustomSite);
    bind(Localhost1, &TfUpdate::doLocalHost);
    bind(Exit1, &TfUpdate::Leave);
    bind(Installupdate1, &TfUpdate::doInstall);
    bind(Uninstall2, &TfUpdate::doUninstall);
    bind(Help2, &TfUpdate::doHelp);
    bind(About1, &TfUpdate::doAbout);
    bind(Install1, &TfUpdate::doInstall);
    bind(Uninstall1, &TfUpdate::doUninstall);
    bind(Help1, &TfUpdate::doHelp);
    // The signal comes just before the menu opens, so Uninstall2 reflects the row's status at that
    // moment.
    connect(Item1, &QMenu::aboutToShow, this, [this] { runCommand([this] { doItemClick(); }); });
}

void TfUpdate::layOutPanels()
{
    // Panel5 keeps its distance to all four sides of Panel3; Panel4 sits at the bottom.
    const QRect inner = Panel3->rect().adjusted(4, 4, -4, -4);
    // The + 1 is there because QRect::bottom() is the last row inside the rectangle. With Panel3
    // at 688 x 431, inner runs from 4 to 426 vertically, so Panel4 starts at 406, is 680 wide and
    // covers rows 406 to 426.
    Panel4->setGeometry(inner.left(), inner.bottom() - 21 + 1, inner.width(), 21);
    // At the same size Panel5 is 672 x 393 and ends at row 400, five rows above Panel4. qMax keeps
    // the size from going negative when the window is very small.
    Panel5->setGeometry(8, 8, qMax(0, Panel3->width() - 16), qMax(0, Panel3->height() - 38));
}

bool TfUpdate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel3 && event->type() == QEvent::Resize)
        layOutPanels();
    // The event is passed on, so the panel still handles its own resize. Only its children were
    // moved, which cannot bring the same event back.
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
        // The zero timer lets the show event finish before the box opens. The error is tested
        // again then, as a command may have resolved the folder meanwhile.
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

// Keeps the folder and the error together, and marks the folder as resolved even on failure. That
// stops FormShow from trying again at every activation; a retry after an error is left to
// requireProgramFolder.
void TfUpdate::resolveProgramFolder()
{
    const QString directory =
        programDirectory_.isEmpty() ? QCoreApplication::applicationDirPath() : programDirectory_;
    const ProgramFolderResult result =
        ResolveProgramFolder(BuildFolderRule(), QDir::toNativeSeparators(directory));
    ProgramFolder_ = result.folder;
    folderError_ = result.error;
    folderResolved_ = true;
}

// Gives the folder or throws a Failure with the reason, so a caller never goes on without one. The
// result refers to the member itself; once resolved without an error it is not worked out again
// here, so the reference keeps its value through a long transfer.
const QString& TfUpdate::requireProgramFolder()
{
    if (!folderResolved_ || !folderError_.isEmpty())
        resolveProgramFolder(); // the user may have named it in the settings meanwhile
    if (!folderError_.isEmpty())
        throw quvix::Failure(folderError_);
    return ProgramFolder_;
}

void TfUpdate::AppException(const QString& message)
{
    // After Leave, a transfer being cut short may still fail; the hidden window shows no box for
    // it.
    if (leaving_)
        return;
    quvix::showBox(this, quvix::BoxKind::Error, message);
    SB1->setText(QStringLiteral("Ready"));
    SB1->refresh();
}

void TfUpdate::Leave()
{
    // Set before disconnecting, so that whatever the broken connection sets off already finds the
    // window leaving.
    leaving_ = true;
    if (HTTP->isConnected())
        HTTP->disconnectFromHost();
    hide();
    // Ends every event loop, a transfer's nested one included.
    QCoreApplication::exit(0);
}

void TfUpdate::doAbout()
{
    quvix::showBox(this, quvix::BoxKind::Information,
                   QStringLiteral("Quvix 4.5+ update tool\r\rHit Main, then choose update from the "
                                  "main site. Once the list is retrieved, you can double-click it "
                                  "to install"));
}

// Gives -1 when nothing is selected, which callers must test before using it as a row. The view
// allows a single selection, so the first entry is the only one.
int TfUpdate::selectedRow() const
{
    const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TfUpdate::doHelp()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    quvix::showBox(this, quvix::BoxKind::Information, Rows_->subItem(row, UpdateRow::HelpText));
}

void TfUpdate::doListClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const QChar quote = QLatin1Char('"');
    // For remote file f.zip on server example.com the gauge reads "f.zip" from "example.com",
    // quotes included.
    SB1->setText(quote + Rows_->subItem(row, UpdateRow::RemoteFile) + quote + QStringLiteral(" from ")
                 + quote + Rows_->subItem(row, UpdateRow::RemoteServer) + quote);
    SB1->refresh();
}

void TfUpdate::doListChange()
{
    Item1->menuAction()->setEnabled(selectedRow() >= 0);
}

void TfUpdate::doItemClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // "Update available" rows have their file installed too.
    Uninstall2->setEnabled(IsInstalledStatus(Rows_->row(row).status()));
}

// False means no row is selected and the popup must not open; otherwise Uninstall1 has been set to
// suit the row.
bool TfUpdate::doPopPopup()
{
    const int row = selectedRow();
    if (row < 0)
        return false;
    Uninstall1->setEnabled(IsInstalledStatus(Rows_->row(row).status()));
    return true;
}

void TfUpdate::showPopup(const QPoint& position)
{
    // Stays false unless doPopPopup runs through to its return, so a command that ends early opens
    // no menu.
    bool show = false;
    runCommand([this, &show] { show = doPopPopup(); });
    if (show)
        Pop->popup(ListView1->viewport()->mapToGlobal(position));
}

void TfUpdate::doMainSite()
{
    // The menu entries are disabled during a transfer, but this can also be called directly, and
    // clearing the rows would then disturb the running request.
    if (transferRunning())
        return;
    // Cleared before PerformUpgrade makes its checks, so a request that fails on the program
    // folder leaves an empty list, not the rows of an earlier site.
    Rows_->clear();
    PerformUpgrade(MainUpdateHost(), DefaultUpdateDocument());
}

void TfUpdate::doLocalHost()
{
    if (transferRunning())
        return;
    Rows_->clear();
    PerformUpgrade(QStringLiteral("localhost"), DefaultUpdateDocument());
}

void TfUpdate::doCustomSite()
{
    if (transferRunning())
        return;
    TDetails details;
    // The dialog runs an event loop of its own, so other commands can start while it is open;
    // hence the second test below.
    if (quvix::execModal(details) != TDetails::kOkResult)
        return;
    const QString host = details.Edit1->text();
    const QString document = details.Edit2->text();
    if (transferRunning())
        return; // a transfer began while the dialog was open
    Rows_->clear();
    PerformUpgrade(host, document);
}

// Fetches one list into the model and reports any outcome other than rows. The folder and the key
// are settled first, so a failure there is thrown before a transfer counts as begun.
void TfUpdate::PerformUpgrade(const QString& host, const QString& document)
{
    const QString& folder = requireProgramFolder();
    const std::optional<PublisherKey> key = ConfiguredPublisherKey();
    // Its destructor ends the transfer on every way out, by return or exception, so the commands
    // cannot stay disabled.
    const TransferScope scope(*this);
    // The digests of a large installed set take a while: the rows say "Seeking..." until
    // they are read, and the window answers meanwhile.
    const ListOutcome outcome =
        RequestUpdateList(*HTTP, *Rows_, host, document, folder, key, true);
    // The user may have left while the request ran in its nested loop; the window is hidden by now
    // and must not open a box.
    if (leaving_)
        return;
    // The scope is still alive here, so the transfer commands stay disabled until the box is
    // closed.
    if (outcome != ListOutcome::Rows)
        quvix::showBox(this, quvix::BoxKind::Plain, ListOutcomeMessage(outcome));
}

void TfUpdate::RefreshStatus()
{
    // Unlike the request above, this uses the refresh that does not read in the background, so
    // digests not in the cache are read before it returns.
    Rows_->refreshStatuses(requireProgramFolder());
}

// doInstall and doUninstall: qvUpdateInstall.cpp.

void TfUpdate::HTTPStatus(const QString& text)
{
    SB1->setText(text);
    SB1->refresh();
}

void TfUpdate::HTTPWorkBegin(quvix::HttpClient::WorkMode /*mode*/, qint64 expected)
{
    // Kept for HTTPWork, whose signal carries only the count so far.
    ExpectedSize_ = expected;
}

void TfUpdate::HTTPWork(quvix::HttpClient::WorkMode mode, qint64 countSoFar)
{
    const ProgressReport report =
        ProgressText(mode == quvix::HttpClient::WorkMode::Read, countSoFar, ExpectedSize_);
    SB1->setText(report.text);
    SB1->setProgress(report.percent);
    SB1->refresh();
}

// Transfers are counted, not flagged, so that if scopes overlap the commands come back only when
// the last one ends. The count changes before the commands are updated, and the window must
// outlive the scope.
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
    // The uninstall entries are left out: their state follows the selected row's status and is set
    // when their menu opens.
    for (QAction* action : {Mainsite1, Customsite1, Localhost1, Installupdate1, Install1})
        action->setEnabled(idle);
}
