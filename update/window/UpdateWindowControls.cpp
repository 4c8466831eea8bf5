// TfUpdate's controls: the panels, the list, the gauge, the menus and the pop-up menu,
// each with its design's name as its object name, and bound to the handlers.

#include "UpdateWindow.h"

#include "KmGauge.h"
#include "MenuKeys.h"
#include "UpdateListModel.h"

#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QTreeView>
#include <QVBoxLayout>

namespace quvix {

namespace {

// The parent owns the panel and deletes it. borderWidth becomes the contents margin, so a layout
// inside stays that far from the edge: 3 around the list, 1 around the gauge. rect() ignores this
// margin, so layOutPanels() applies its own offsets.
QFrame* makePanel(const char* name, QWidget* parent, QFrame::Shadow shadow, int borderWidth)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | shadow);
    panel->setLineWidth(1);
    panel->setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    return panel;
}

// The menu owns the action it creates. Nothing is connected here; buildMenus() binds the handlers
// once every action exists.
QAction* addCommand(QMenu* menu, const char* name, const QString& text)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    return action;
}

void addSeparator(QMenu* menu, const char* name)
{
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

} // namespace

// Builds the window in a fixed order. rows_ must already exist, since buildList() hands it to the
// view. The panels and the gauge come before buildList(), which puts layouts into them, and the
// list comes before buildMenus(), because the pop-up menu is a child of listView_.
void TfUpdate::FormCreate()
{
    setObjectName(QStringLiteral("fUpdate"));
    setWindowTitle(QStringLiteral("Update Quvix"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    mainPanel_ = makePanel("Panel3", this, QFrame::Sunken, 3);
    setCentralWidget(mainPanel_);
    listPanel_ = makePanel("Panel5", mainPanel_, QFrame::Sunken, 3);
    statusPanel_ = makePanel("Panel4", mainPanel_, QFrame::Sunken, 1);
    statusPanel_->setAccessibleName(QStringLiteral("Status"));
    // layOutPanels() positions mainPanel_'s children by hand, so the window has to see this
    // panel's events to learn of a new size.
    mainPanel_->installEventFilter(this);

    gauge_ = new TKmGauge(statusPanel_);
    gauge_->setObjectName(QStringLiteral("SB1"));
    gauge_->setBorderStyle(TBorderStyle::bsNone);
    gauge_->setForeColor(QColor(0, 0, 128));
    gauge_->setBackColor(palette().color(QPalette::Button));
    gauge_->setMaxValue(100);
    gauge_->setText(QStringLiteral(" "));

    http_ = new HttpClient(this);
    http_->setObjectName(QStringLiteral("HTTP"));
    connect(http_, &HttpClient::status, this, &TfUpdate::HTTPStatus);
    connect(http_, &HttpClient::workBegin, this, &TfUpdate::HTTPWorkBegin);
    connect(http_, &HttpClient::work, this, &TfUpdate::HTTPWork);

    buildList();
    buildMenus();
    layOutPanels();

    // The client area is 688 x 431 below the menu bar.
    resize(688, 431 + menuBar()->sizeHint().height());
    // Runs after resize(), because rect().center() must be half of the final size. Without a
    // primary screen the window keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Sets up the view, then its columns, then the signals. setModel() has to come first: the header
// has no sections to configure before it, and it also creates the selection model connected below.
// A later setModel() would bring a new selection model without that connection.
void TfUpdate::buildList()
{
    listView_ = new QTreeView(listPanel_);
    listView_->setObjectName(QStringLiteral("ListView1"));
    listView_->setAccessibleName(QStringLiteral("Offered files"));
    listView_->setFrameShape(QFrame::NoFrame);
    listView_->setModel(rows_);
    listView_->setRootIsDecorated(false);
    listView_->setItemsExpandable(false);
    // Lets the view measure one row and use that height for the rest, so rows of differing heights
    // would be drawn wrongly.
    listView_->setUniformRowHeights(true);
    listView_->setAllColumnsShowFocus(true);
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->setSortingEnabled(false);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);

    QHeaderView* header = listView_->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // Allows sections of width 0, which the hidden columns need.
    header->setMinimumSectionSize(0);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // "URL", "remote server" and "remote file" are kept, at width 0.
    const int widths[] = {0, 150, 0, 0, 0, 50, 100};
    // Starts at 1 because column 0 stretches: the other widths add up to 300, so a view 640 pixels
    // wide leaves it 340. Zero-width columns are Fixed so that the user cannot drag them open,
    // while the rest can be resized.
    for (int column = 1; column < 7; ++column) {
        header->setSectionResizeMode(column, widths[column] == 0 ? QHeaderView::Fixed
                                                                 : QHeaderView::Interactive);
        header->resizeSection(column, widths[column]);
    }

    auto* layout = new QVBoxLayout(listPanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(listView_);
    auto* gaugeLayout = new QVBoxLayout(statusPanel_);
    gaugeLayout->setContentsMargins(0, 0, 0, 0);
    gaugeLayout->addWidget(gauge_);

    connect(rows_, &QAbstractItemModel::rowsInserted, this, &TfUpdate::fitSizeColumn);
    connect(listView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { runCommand([this] { doListChange(); }); });
    // A model reset clears the selection without emitting selectionChanged, so doListChange()
    // needs this second trigger.
    connect(rows_, &QAbstractItemModel::modelReset, this,
            [this] { runCommand([this] { doListChange(); }); });
    connect(listView_, &QAbstractItemView::clicked, this,
            [this] { runCommand([this] { doListClick(); }); });
    // The first click of a double-click also emits clicked, so doListClick() runs before
    // doInstall().
    connect(listView_, &QAbstractItemView::doubleClicked, this,
            [this] { runCommand([this] { doInstall(); }); });
    connect(listView_, &QWidget::customContextMenuRequested, this, &TfUpdate::showPopup);
}

// "Size" widens to show its values whole (the list's sizes are wider than its first
// width allows).
void TfUpdate::fitSizeColumn()
{
    constexpr int SizeColumn = 5;
    QHeaderView* header = listView_->header();
    // QTreeView makes its override of sizeHintForColumn() protected; the call through the base
    // class, where it is public, still reaches that override.
    const int needed = static_cast<QAbstractItemView*>(listView_)->sizeHintForColumn(SizeColumn);
    // Only ever widens: with 50 now and 64 needed the column becomes 64, but a column already at
    // 80, perhaps dragged there by the user, stays.
    if (header->sectionSize(SizeColumn) < needed)
        header->resizeSection(SizeColumn, needed);
}

void TfUpdate::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Alt, Alt with a menu's letter, and F10 (which nothing else takes here) open the menus.
    useAltForMenus(*bar);
    // mainMenu_ is assigned only further down. The lambda captures this and reads the member when
    // the key is pressed, so the order does no harm.
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this,
            [this] { menuBar()->setActiveAction(mainMenu_->menuAction()); });

    mainMenu_ = bar->addMenu(QStringLiteral("&Main"));
    mainMenu_->setObjectName(QStringLiteral("Main1"));
    requestMenu_ = mainMenu_->addMenu(QStringLiteral("&Request update list"));
    requestMenu_->setObjectName(QStringLiteral("Requestupdatelist1"));
    mainSiteAction_ = addCommand(requestMenu_, "Mainsite1", QStringLiteral("&Main site"));
    customSiteAction_ = addCommand(requestMenu_, "Customsite1", QStringLiteral("&Custom site"));
    addSeparator(requestMenu_, "N3");
    localHostAction_ = addCommand(requestMenu_, "Localhost1", QStringLiteral("&Localhost"));
    // With this entry hidden, the separator N3 is last in the menu, and QMenu does not show a
    // trailing separator.
    localHostAction_->setVisible(false);
    addSeparator(mainMenu_, "N1");
    exitAction_ = addCommand(mainMenu_, "Exit1", QStringLiteral("E&xit"));

    itemMenu_ = bar->addMenu(QStringLiteral("&Item"));
    itemMenu_->setObjectName(QStringLiteral("Item1"));
    // Disabling the menu's own action greys out the whole Item menu in the bar, not its single
    // commands.
    itemMenu_->menuAction()->setEnabled(false);
    installUpdateAction_ =
        addCommand(itemMenu_, "Installupdate1", QStringLiteral("&Install update"));
    itemUninstallAction_ = addCommand(itemMenu_, "Uninstall2", QStringLiteral("&Uninstall"));
    itemHelpAction_ = addCommand(itemMenu_, "Help2", QStringLiteral("&Help"));

    helpMenu_ = bar->addMenu(QStringLiteral("&Help"));
    helpMenu_->setObjectName(QStringLiteral("Help3"));
    aboutAction_ = addCommand(helpMenu_, "About1", QStringLiteral("&About"));

    popupMenu_ = new QMenu(listView_);
    popupMenu_->setObjectName(QStringLiteral("Pop"));
    popupInstallAction_ = addCommand(popupMenu_, "Install1", QStringLiteral("&Install"));
    popupUninstallAction_ = addCommand(popupMenu_, "Uninstall1", QStringLiteral("&Uninstall"));
    addSeparator(popupMenu_, "N2");
    popupHelpAction_ = addCommand(popupMenu_, "Help1", QStringLiteral("&Help"));

    // Connects an action to a member function without parameters, dropping the checked flag of
    // triggered. The call goes through runCommand(), so an exception ends in AppException()
    // instead of leaving the slot. Menu and pop-up entries for the same command share one handler.
    const auto bind = [this](QAction* action, void (TfUpdate::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { runCommand([this, handler] { (this->*handler)(); }); });
    };
    bind(mainSiteAction_, &TfUpdate::doMainSite);
    bind(customSiteAction_, &TfUpdate::doCustomSite);
    bind(localHostAction_, &TfUpdate::doLocalHost);
    bind(exitAction_, &TfUpdate::Leave);
    bind(installUpdateAction_, &TfUpdate::doInstall);
    bind(itemUninstallAction_, &TfUpdate::doUninstall);
    bind(itemHelpAction_, &TfUpdate::doHelp);
    bind(aboutAction_, &TfUpdate::doAbout);
    bind(popupInstallAction_, &TfUpdate::doInstall);
    bind(popupUninstallAction_, &TfUpdate::doUninstall);
    bind(popupHelpAction_, &TfUpdate::doHelp);
    // aboutToShow fires before the menu appears, so what doItemClick() changes is already visible
    // when it opens.
    connect(itemMenu_, &QMenu::aboutToShow, this,
            [this] { runCommand([this] { doItemClick(); }); });
}

// No layout manages these two panels, so this must run again after each size change of mainPanel_.
void TfUpdate::layOutPanels()
{
    // The list panel keeps its distance to all four sides of the client area; the gauge's
    // panel sits at the bottom.
    const QRect inner = mainPanel_->rect().adjusted(4, 4, -4, -4);
    // QRect::bottom() is the last row inside, hence the + 1. For 688 x 431, inner ends at row 426,
    // so the gauge's panel starts at 406 and is 680 wide. The list panel is 672 x 393 and ends at
    // row 400, leaving five rows between them. qMax keeps its size from going negative in a tiny
    // window.
    statusPanel_->setGeometry(inner.left(), inner.bottom() - 21 + 1, inner.width(), 21);
    listPanel_->setGeometry(8, 8, qMax(0, mainPanel_->width() - 16),
                            qMax(0, mainPanel_->height() - 38));
}

} // namespace quvix
