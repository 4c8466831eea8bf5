#include "ViewerWindow.h"

#include "DatePicker.h"
#include "Failure.h"
#include "FilteredText.h"
#include "FindBar.h"
#include "HighlightWords.h"
#include "HighlightWordsDialog.h"
#include "KmGauge.h"
#include "LogCatalogue.h"
#include "LogLoader.h"
#include "LogsFolder.h"
#include "NativePath.h"
#include "Prompt.h"
#include "ScrollOverview.h"
#include "SearchLogsWindow.h"
#include "TextDisplay.h"
#include "TextPainting.h"
#include "TextSearch.h"
#include "TextStyles.h"
#include "ToolbarPictures.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace quvix {

namespace {

// Only matching lines: so many are taken in at once as they are found, the rest in steps
// this far apart while the count goes on.
constexpr qsizetype FilterTakeAtOnce = 256;
constexpr qint64 FilterTakeMs = 150;

const QColor Navy(0, 0, 128);
const QColor Maroon(128, 0, 0);
const QColor Silver(192, 192, 192);

// A wheel step as Qt counts it.
constexpr int WheelStep = 120;
// Page Up / Page Down move the display by this many scroll units.
constexpr int PageStep = 10;

// When a folder last changed (an entry added or removed); -1 when it is not there.
qint64 folderStamp(const QString& folder)
{
    const QFileInfo info(folder);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
}

// The first local file of a drag, as the file system names it; empty when none.
std::filesystem::path droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
#ifdef Q_OS_WIN
        return quvix::fsPath(url.toLocalFile());
#else
        // The name's bytes as the dragging program gave them, UTF-8 or not.
        return std::filesystem::path(
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
#endif
    }
    return {};
}

QFrame* makePanel(QWidget* parent, const char* name, QFrame::Shadow bevel)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | bevel);
    panel->setLineWidth(1);
    return panel;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quvix Log Viewer"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    createControls();
    setAcceptDrops(true);

    // Client area 647 x 444 below the menu bar, centred on the screen.
    resize(647, 444 + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    qApp->installEventFilter(this);
    pollTimer_->start();
}

TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
}

QToolButton* TForm1::addToolButton(const char* name, const QString& caption, int image)
{
    auto* button = new QToolButton(toolBar_);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true); // flat, with the hot picture under the mouse
    if (image >= 0) {
        button->setIcon(quvix::toolbarIcon(image));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setMinimumSize(54, 36);
    } else {
        // A gap: disabled and only as wide as its caption.
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setEnabled(false);
    }
    toolBar_->addWidget(button);
    return button;
}

void TForm1::createControls()
{
    // Toolbar.
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("ToolBar1"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(quvix::ToolbarPictureSize, quvix::ToolbarPictureSize));
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    clearButton_ = addToolButton("ToolButton1", QStringLiteral("Clear"), 0);
    reloadButton_ = addToolButton("ToolButton2", QStringLiteral("Reload"), 1);
    firstGap_ = addToolButton("ToolButton3", QStringLiteral(" "), -1);
    formattedButton_ = addToolButton("Formatted", QStringLiteral("Formatted"), 2);
    stampsButton_ = addToolButton("Stamps", QStringLiteral("Stamps"), 3);
    secondGap_ = addToolButton("ToolButton4", QString(), -1);
    deleteButton_ = addToolButton("ToolButton5", QStringLiteral("Delete"), 4);
    fontButton_ = addToolButton("ToolButton6", QStringLiteral("Font"), 5);
    printButton_ = addToolButton("ToolButton9", QStringLiteral("Print"), 7);
    thirdGap_ = addToolButton("ToolButton7", QString(), -1);
    exitButton_ = addToolButton("ToolButton8", QStringLiteral("Exit"), 6);
    formattedButton_->setCheckable(true);
    formattedButton_->setChecked(true);
    stampsButton_->setCheckable(true);
    stampsButton_->setChecked(false);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(client);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);

    // The display and the list of logs.
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    clientLayout->addLayout(middle, 1);

    textStyles_ = new quvix::TRVStyle(this);
    textStyles_->setObjectName(QStringLiteral("RVStyle1"));
    // The six designed text styles; the generated ones follow them.
    const struct
    {
        QColor color;
        bool bold, italic, underline;
    } designed[] = {
        {palette().color(QPalette::WindowText), false, false, false},
        {QColor(0, 0, 255), true, false, false},
        {Navy, true, false, false},
        {Maroon, false, true, false},
        {QColor(0, 128, 0), false, false, true},
        {QColor(0, 128, 0), false, false, true},
    };
    for (const auto& d : designed) {
        quvix::TFontInfo& style = textStyles_->textStyle(textStyles_->AddTextStyle());
        style.fontName = QStringLiteral("Arial");
        style.size = 10;
        style.color = d.color;
        style.backColor = palette().color(QPalette::Base);
        style.bold = d.bold;
        style.italic = d.italic;
        style.underline = d.underline;
    }
    textStyles_->setColor(Silver);

    // The display, with the find bar under it.
    auto* shown = new QVBoxLayout;
    shown->setContentsMargins(0, 0, 0, 0);
    shown->setSpacing(0);
    middle->addLayout(shown, 1);
    display_ = new quvix::TRichView(client);
    display_->setObjectName(QStringLiteral("RichView1"));
    display_->setStyle(textStyles_);
    display_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    display_->setFocusPolicy(Qt::StrongFocus);
    shown->addWidget(display_, 1);
    filterDisplay_ = new quvix::TRichView(client);
    filterDisplay_->setObjectName(QStringLiteral("FilterView1"));
    filterDisplay_->setStyle(textStyles_);
    filterDisplay_->setFocusPolicy(Qt::StrongFocus);
    filterDisplay_->hide();
    shown->addWidget(filterDisplay_, 1);
    findBar_ = new quvix::FindBar(client);
    findBar_->setObjectName(QStringLiteral("FindBar1"));
    findBar_->hide();
    shown->addWidget(findBar_);

    logList_ = new QListWidget(client);
    logList_->setObjectName(QStringLiteral("LL"));
    logList_->setFixedWidth(159);
    logList_->setSortingEnabled(false);
    logList_->setSelectionMode(QAbstractItemView::SingleSelection);
    logList_->setFocusPolicy(Qt::StrongFocus);
    middle->addWidget(logList_);

    // The template font lies under the display and is never seen.
    fontTemplate_ = new QLabel(QStringLiteral("FontTemplate"), client);
    fontTemplate_->setObjectName(QStringLiteral("FontTemplate"));
    QFont templateFont(QStringLiteral("Quvix"));
    templateFont.setPixelSize(12);
    fontTemplate_->setFont(templateFont);
    fontTemplate_->hide();

    // Bottom panel: day navigation on the left, the gauge on the right.
    bottomPanel_ = makePanel(client, "Panel1", QFrame::Sunken);
    bottomPanel_->setFixedHeight(32);
    clientLayout->addWidget(bottomPanel_);
    auto* bottom = new QHBoxLayout(bottomPanel_);
    bottom->setContentsMargins(2, 2, 2, 2);
    bottom->setSpacing(0);

    dayPanel_ = makePanel(bottomPanel_, "Panel2", QFrame::Raised);
    dayPanel_->setMinimumWidth(237);
    dayPanel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    bottom->addWidget(dayPanel_);
    auto* days = new QHBoxLayout(dayPanel_);
    days->setContentsMargins(2, 2, 2, 2);
    days->setSpacing(0);

    previousDayButton_ = new QPushButton(QStringLiteral("<"), dayPanel_);
    previousDayButton_->setObjectName(QStringLiteral("SpeedButton1"));
    previousDayButton_->setFixedSize(24, 21);
    previousDayButton_->setAutoDefault(false);
    days->addWidget(previousDayButton_);

    datePicker_ = new DatePicker(dayPanel_);
    datePicker_->setObjectName(QStringLiteral("DTP"));
    datePicker_->setDisplayFormat(locale().dateFormat(QLocale::LongFormat));
    datePicker_->setCursor(Qt::PointingHandCursor);
    datePicker_->setFixedHeight(20);
    days->addWidget(datePicker_, 1);

    // Wide enough for the longest long date of this locale and the drop-down button.
    int longest = 0;
    for (QDate day(2000, 1, 1); day.year() == 2000; day = day.addDays(1))
        longest =
            qMax(longest, datePicker_->fontMetrics().horizontalAdvance(
                              datePicker_->locale().toString(day, datePicker_->displayFormat())));
    datePicker_->setMinimumWidth(qMax(186, longest + 40));

    nextDayButton_ = new QPushButton(QStringLiteral(">"), dayPanel_);
    nextDayButton_->setObjectName(QStringLiteral("SpeedButton2"));
    nextDayButton_->setFixedSize(24, 21);
    nextDayButton_->setDefault(true);
    days->addWidget(nextDayButton_);

    statusPanel_ = makePanel(bottomPanel_, "Panel3", QFrame::Raised);
    bottom->addWidget(statusPanel_, 1);
    auto* status = new QHBoxLayout(statusPanel_);
    status->setContentsMargins(2, 2, 2, 2);
    gauge_ = new TKmGauge(statusPanel_);
    gauge_->setObjectName(QStringLiteral("NG"));
    gauge_->setBorderStyle(TBorderStyle::bsNone);
    gauge_->setForeColor(Navy);
    gauge_->setBackColor(palette().color(QPalette::Button));
    gauge_->setMaxValue(100);
    gauge_->setText(QStringLiteral("Ready"));
    status->addWidget(gauge_);
    loader_ = new quvix::LogLoader(*display_, *gauge_, this);
    connect(loader_, &quvix::LogLoader::done, this, &TForm1::logRead);
    find_ = new quvix::TextSearch(*display_, this);
    highlight_ = new quvix::TextSearch(*display_, this, quvix::TextSearch::Look::Lines);
    highlight_->setQuery(quvix::highlightQuery(quvix::loadHighlightWords()));
    overview_ = new quvix::ScrollOverview(*display_);
    overview_->setObjectName(QStringLiteral("Overview1"));
    overview_->addSearch(find_, QColor(225, 150, 0));
    overview_->addSearch(highlight_, quvix::painting::LineMarkBar);
    filtered_ = std::make_shared<quvix::FilteredText>(
        [this]() -> quvix::TextSource& { return display_->source(); }, find_->found(),
        find_->matcher());
    filterDisplay_->setSource(filtered_);
    filtered_->showLineMarksOf(highlight_);
    filterDisplay_->addMarks(filtered_.get());
    filterDisplay_->setLineNumbers(
        [this](qsizetype row) { return qint64(filtered_->wholeLine(row)) + 1; });
    filterDisplay_->viewport()->installEventFilter(this);

    // Menus. The hidden menu is never shown; its items live on the window too, so
    // their shortcuts work.
    fileMenu_ = menuBar()->addMenu(QStringLiteral("File"));
    fileMenu_->setObjectName(QStringLiteral("File1"));
    openAction_ = fileMenu_->addAction(QStringLiteral("Open..."));
    openAction_->setObjectName(QStringLiteral("Open1"));
    openAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    searchLogsAction_ = fileMenu_->addAction(QStringLiteral("Search logs..."));
    searchLogsAction_->setObjectName(QStringLiteral("SearchLogs1"));
    searchLogsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    fileMenu_->addSeparator();
    exitAction_ = fileMenu_->addAction(QStringLiteral("Exit"));
    exitAction_->setObjectName(QStringLiteral("Exit1"));
    exitAction_->setShortcut(QKeySequence(Qt::Key_F10));

    settingsMenu_ = menuBar()->addMenu(QStringLiteral("Settings"));
    settingsMenu_->setObjectName(QStringLiteral("Settings1"));
    highlightWordsAction_ = settingsMenu_->addAction(QStringLiteral("Highlight words..."));
    highlightWordsAction_->setObjectName(QStringLiteral("HighlightWords1"));

    hiddenMenu_ = menuBar()->addMenu(QStringLiteral("Hidden"));
    hiddenMenu_->setObjectName(QStringLiteral("Hidden1"));
    hiddenMenu_->menuAction()->setVisible(false);
    newAction_ = hiddenMenu_->addAction(QStringLiteral("New"));
    newAction_->setObjectName(QStringLiteral("New1"));
    newAction_->setShortcut(QKeySequence(Qt::Key_F2));
    refreshAction_ = hiddenMenu_->addAction(QStringLiteral("Refresh"));
    refreshAction_->setObjectName(QStringLiteral("Refresh1"));
    refreshAction_->setShortcut(QKeySequence(Qt::Key_F5));
    deleteAction_ = hiddenMenu_->addAction(QStringLiteral("Delete"));
    deleteAction_->setObjectName(QStringLiteral("Delete1"));
    deleteAction_->setShortcut(QKeySequence(Qt::Key_F8));

    helpMenu_ = menuBar()->addMenu(QStringLiteral("Help"));
    helpMenu_->setObjectName(QStringLiteral("Help1"));
    aboutAction_ = helpMenu_->addAction(QStringLiteral("About"));
    aboutAction_->setObjectName(QStringLiteral("About1"));
    addActions({openAction_, searchLogsAction_, exitAction_, highlightWordsAction_, newAction_,
                refreshAction_, deleteAction_, aboutAction_});

    pollTimer_ = new QTimer(this);
    pollTimer_->setObjectName(QStringLiteral("Timer1"));
    pollTimer_->setInterval(1000);

    // Enter and Esc press the day buttons, as the default and cancel buttons; a day
    // button that has the focus takes Enter itself, and so do the matching lines: Enter
    // goes to the one last clicked (else the current match's, else the top one).
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this] {
            if (focusWidget() == filterDisplay_ && !filterDisplay_->isHidden()) {
                qsizetype row = filterRow_;
                if (row < 0 && filterCurrent_.first >= 0)
                    row = find_->found().rowOf(filterCurrent_.first);
                showMatchingLine(row >= 0 ? row : filterDisplay_->firstVisibleLine());
                return;
            }
            (focusWidget() == previousDayButton_ ? previousDayButton_ : nextDayButton_)->click();
        });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated,
            previousDayButton_, &QPushButton::click);

    // Finding: Ctrl+F, F3 and Shift+F3 anywhere in the window.
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, &TForm1::openFindBar);
    connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this, &TForm1::findNext);
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this), &QShortcut::activated, this,
            &TForm1::findPrevious);
    connect(findBar_, &quvix::FindBar::queryChanged, find_, &quvix::TextSearch::setQuery);
    connect(findBar_, &quvix::FindBar::nextRequested, this, &TForm1::findNext);
    connect(findBar_, &quvix::FindBar::previousRequested, this, &TForm1::findPrevious);
    connect(findBar_, &quvix::FindBar::closeRequested, this, &TForm1::closeFindBar);
    connect(find_, &quvix::TextSearch::changed, this, [this] {
        followFilter();
        showFindCount();
    });

    // Only matching lines: the lines find_ finds, in RichView1's place.
    connect(findBar_, &quvix::FindBar::onlyMatchingToggled, this, &TForm1::setOnlyMatching);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), this), &QShortcut::activated, this,
            &TForm1::toggleOnlyMatching);
    connect(findBar_, &quvix::FindBar::queryChanged, this, [this] {
        // Another query: other lines, from the top.
        filterDisplay_->linesChanged(0);
        filterDisplay_->scrollTo(0);
        filterRow_ = -1;
        filterCurrent_ = {-1, -1};
        placeFilterView();
        followFilter();
    });
    // Lines of the log changed or went (find_ has dropped what it found in them first).
    connect(display_, &quvix::TRichView::linesReplaced, this, [this](qsizetype from) {
        const qsizetype row = find_->found().rowAtOrAfter(from);
        if (row < filterDisplay_->linesTakenIn())
            filterDisplay_->linesChanged(row);
    });
    connect(filterDisplay_, &quvix::TRichView::selectEvent, filterDisplay_,
            &quvix::TRichView::copySelection);
    connect(searchLogsAction_, &QAction::triggered, this, &TForm1::openSearchLogs);

    // Highlighted lines: F4 and Shift+F4 anywhere in the window; after a step the status
    // line follows the current one as the count goes on.
    connect(highlight_, &quvix::TextSearch::changed, this, [this] {
        if (highlightStepped_ && highlight_->currentLineNumber() > 0)
            showHighlightPlace();
    });
    connect(new QShortcut(QKeySequence(Qt::Key_F4), this), &QShortcut::activated, this, &TForm1::nextHighlight);
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F4), this), &QShortcut::activated, this,
            &TForm1::previousHighlight);

    // Today's logs appear in the list as the client creates them.
    dayWatcher_ = new QFileSystemWatcher(this);
    dayRefresh_ = new QTimer(this);
    dayRefresh_->setSingleShot(true);
    dayRefresh_->setInterval(100);
    connect(dayWatcher_, &QFileSystemWatcher::directoryChanged, dayRefresh_, qOverload<>(&QTimer::start));
    connect(dayRefresh_, &QTimer::timeout, this, &TForm1::refreshDayList);

    // Tab order; the first takes the focus. The find bar, when shown, comes after the
    // display.
    setTabOrder(datePicker_, previousDayButton_);
    setTabOrder(previousDayButton_, nextDayButton_);
    setTabOrder(nextDayButton_, display_);
    findBar_->placeInTabOrder(display_, logList_);
    datePicker_->setFocus();

    // Bindings.
    auto guarded = [this](auto handler) {
        return [this, handler] {
            quvix::runGuarded([&] { (this->*handler)(this); },
                              [this](const QString& message) {
                                  quvix::showBox(this, BoxKind::Error, message);
                              });
        };
    };
    connect(clearButton_, &QToolButton::clicked, this, guarded(&TForm1::NewClick));
    connect(reloadButton_, &QToolButton::clicked, this, guarded(&TForm1::RefreshClick));
    connect(formattedButton_, &QToolButton::clicked, this, guarded(&TForm1::FormattedClick));
    connect(stampsButton_, &QToolButton::clicked, this, guarded(&TForm1::FormattedClick));
    connect(deleteButton_, &QToolButton::clicked, this, guarded(&TForm1::DelClick));
    connect(fontButton_, &QToolButton::clicked, this, guarded(&TForm1::Choosefont1Click));
    connect(printButton_, &QToolButton::clicked, this, guarded(&TForm1::ToolButton9Click));
    connect(exitButton_, &QToolButton::clicked, this, guarded(&TForm1::Exit1Click));
    connect(exitAction_, &QAction::triggered, this, guarded(&TForm1::Exit1Click));
    connect(openAction_, &QAction::triggered, this, guarded(&TForm1::Open1Click));
    connect(newAction_, &QAction::triggered, this, guarded(&TForm1::NewClick));
    connect(refreshAction_, &QAction::triggered, this, guarded(&TForm1::RefreshClick));
    connect(deleteAction_, &QAction::triggered, this, guarded(&TForm1::DelClick));
    connect(aboutAction_, &QAction::triggered, this, guarded(&TForm1::About1Click));
    connect(highlightWordsAction_, &QAction::triggered, this,
            guarded(&TForm1::HighlightWords1Click));
    connect(previousDayButton_, &QPushButton::clicked, this, guarded(&TForm1::SpeedButton1Click));
    connect(nextDayButton_, &QPushButton::clicked, this, guarded(&TForm1::SpeedButton2Click));
    connect(datePicker_, &QDateEdit::dateChanged, this, guarded(&TForm1::DTPChange));
    connect(pollTimer_, &QTimer::timeout, this, guarded(&TForm1::Timer1Timer));
    connect(display_, &quvix::TRichView::selectEvent, this, guarded(&TForm1::RichView1Select));

    // Choosing a log: a selection made by mouse or keyboard, or a click on the item
    // already selected.
    connect(logList_, &QListWidget::itemSelectionChanged, this, [this, guarded] {
        ++selectionChanges_;
        if (!refreshing_ && !logList_->selectedItems().isEmpty())
            guarded(&TForm1::LLClick)();
    });
    connect(logList_, &QListWidget::itemClicked, this, [this, guarded] {
        if (selectionChanges_ == selectionChangesAtPress_)
            guarded(&TForm1::LLClick)();
    });
}

void TForm1::setParameters(std::vector<std::filesystem::path> parameters)
{
    parameters_ = std::move(parameters);
}

std::filesystem::path TForm1::firstParameter() const
{
    return parameters_.empty() ? std::filesystem::path() : parameters_.front();
}

bool TForm1::event(QEvent* event)
{
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate) {
        // Some platforms activate a window before it is on screen; the start-up then
        // waits for it, so that its steps can be seen.
        if (windowHandle() && !windowHandle()->isExposed())
            activationPending_ = true;
        else
            activated();
    }
    return result;
}

void TForm1::activated()
{
    activationPending_ = false;
    quvix::runGuarded([this] { FormActivate(this); },
                      [this](const QString& message) {
                          quvix::showBox(this, BoxKind::Error, message);
                      });
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        quvix::runGuarded([this] { FormShow(this); },
                          [this](const QString& message) {
                              quvix::showBox(this, BoxKind::Error, message);
                          });
    }
}

void TForm1::FormShow(QObject*)
{
    // The generated styles; a style at the wrong index stops the handler here.
    quvix::createGeneratedStyles(*textStyles_);
    // Today, without raising the picker's change event.
    const QSignalBlocker quiet(datePicker_);
    datePicker_->setDate(QDate::currentDate());
}

void TForm1::FormActivate(QObject*)
{
    setWindowState((windowState() & Qt::WindowActive) | Qt::WindowMaximized);
    const bool quick = quvix::qtPath(firstParameter()).toUpper() == QLatin1String("/Q");
    const unsigned long stepDelay = quick ? 1 : 500;
    if (tag_ == 1)
        return;
    repaint();
    tag_ = 1;

    gauge_->setText(QStringLiteral("Looking for Quvix"));
    gauge_->setProgress(10);
    QThread::msleep(stepDelay);
    gauge_->setText(QStringLiteral("Looking for logs"));
    gauge_->setProgress(50);
    QThread::msleep(stepDelay);

    const QString programPath = quvix::registeredProgramPath();
    logsFolder_ = quvix::logsFolderOfProgram(programPath);
    if (!quvix::FolderExists(logsFolder_)) {
        QString text = QStringLiteral("There was an error locating the logs directory.\r\r"
                                      "In order to view the logs, this viewer should be in the "
                                      "Add-ons subfolder of Quvix.");
        // No client at all: under Wine, most likely another prefix holds it.
        const QString where = programPath.isEmpty() ? quvix::whereTheClientWasLookedFor() : QString();
        if (!where.isEmpty())
            text += QStringLiteral("\r\r") + where;
        quvix::showBox(this, BoxKind::Error, text);
        requestTermination();
    }

    gauge_->setText(QStringLiteral("Enumerating ..."));
    gauge_->setProgress(100);
    QThread::msleep(stepDelay);
    BuildTextStyles();
    setWindowTitle(QStringLiteral("Quvix Log Viewer - ") + logsFolder_);
    gauge_->setText(QStringLiteral("Ready. Hit Enter for tomorrow, ESC for yesterday"));
    gauge_->setProgress(0);
    DTPChange(nullptr);
    if (quvix::logFileExists(firstParameter()))
        LLClick(nullptr);
}

void TForm1::FormKeyDown(QObject*, int& key, Qt::KeyboardModifiers shift)
{
    const bool toEnd = shift.testFlag(Qt::ShiftModifier);
    if (key == Qt::Key_PageUp) {
        scrollDisplayBy(-PageStep);
        if (toEnd)
            shownDisplay()->scrollTo(0);
        key = 0;
    } else if (key == Qt::Key_PageDown) {
        scrollDisplayBy(PageStep);
        if (toEnd)
            shownDisplay()->scrollTo(shownDisplay()->maxVerticalPosition());
        key = 0;
    }
}

void TForm1::FormMouseWheelDown(QObject*, Qt::KeyboardModifiers, QPoint, bool& handled)
{
    int key = Qt::Key_PageDown;
    FormKeyDown(this, key, Qt::NoModifier);
    handled = true;
}

void TForm1::FormMouseWheelUp(QObject*, Qt::KeyboardModifiers, QPoint, bool& handled)
{
    int key = Qt::Key_PageUp;
    FormKeyDown(this, key, Qt::NoModifier);
    handled = true;
}

void TForm1::scrollDisplayBy(int units)
{
    shownDisplay()->scrollBy(units);
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    FormKeyDown(this, key, event->modifiers());
    if (key == 0)
        event->accept();
    else
        QMainWindow::keyPressEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Qt hands a wheel turned with Alt held over as a sideways one.
        const QPoint angle = wheel->angleDelta();
        const bool altTurned = angle.y() == 0 && wheel->modifiers().testFlag(Qt::AltModifier);
        const int delta = altTurned ? angle.x() : angle.y();
        if (delta == 0)
            return false;
        // Fine-grained wheels send parts of a step; whole steps move the display.
        wheelRemainder_ += delta;
        bool handled = false;
        for (; wheelRemainder_ >= WheelStep; wheelRemainder_ -= WheelStep)
            FormMouseWheelUp(this, wheel->modifiers(), wheel->position().toPoint(), handled);
        for (; wheelRemainder_ <= -WheelStep; wheelRemainder_ += WheelStep)
            FormMouseWheelDown(this, wheel->modifiers(), wheel->position().toPoint(), handled);
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Expose && activationPending_ && watched == windowHandle() &&
        windowHandle()->isExposed())
        QMetaObject::invokeMethod(this, &TForm1::activated, Qt::QueuedConnection);
    if (event->type() == QEvent::MouseButtonPress && watched == logList_->viewport())
        selectionChangesAtPress_ = selectionChanges_;
    if (watched == filterDisplay_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const qsizetype row = filterDisplay_->positionAt(mouse->position().toPoint()).first;
            filterRow_ = row;
            if (event->type() == QEvent::MouseButtonDblClick) {
                QMetaObject::invokeMethod(this, [this, row] { showMatchingLine(row); }, Qt::QueuedConnection);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::Timer1Timer(QObject*)
{
    const bool exists = quvix::logFileExists(actedOnLog());
    deleteButton_->setEnabled(exists);
    reloadButton_->setEnabled(exists);
    // Should the folder watch have missed a log created today, it is listed now.
    if (tag_ == 1 && datePicker_->date() == QDate::currentDate() &&
        folderStamp(dayFolder_) != dayStamp_)
        refreshDayList();
}

void TForm1::Choosefont1Click(QObject*)
{
    QFontDialog dialog(fontTemplate_->font(), this);
    dialog.setObjectName(QStringLiteral("FontDialog1"));
    if (quvix::execModal(dialog) != QDialog::Accepted)
        return;
    fontTemplate_->setFont(dialog.currentFont());
    BuildTextStyles();
    RefreshClick(this);
}

void TForm1::ToolButton9Click(QObject*)
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (quvix::execModal(dialog) == QDialog::Accepted)
        quvix::showBox(this, BoxKind::Error,
                       QStringLiteral("Uhmm... Printing not implemented yet. Sorry."));
}

void TForm1::About1Click(QObject*)
{
    quvix::showBox(this, BoxKind::Plain,
                   QStringLiteral("Quvix log viewer v1.0 beta\r\r Log viewer engine is build for "
                                  "Quvix 3.0 or better and can see any of the previous version's "
                                  "logs.\r\rPlease note that some old versions might not have "
                                  "formatted logs."));
}

void TForm1::Exit1Click(QObject*)
{
    requestTermination();
}

void TForm1::Open1Click(QObject*)
{
    QFileDialog dialog(this, QStringLiteral("Open"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // It opens where the logs are: the day listed, or the logs folder.
    const QString folder = quvix::FolderExists(dayFolder_) ? dayFolder_ : logsFolder_;
    if (quvix::FolderExists(folder))
        dialog.setDirectory(folder);
    if (quvix::execModal(dialog) != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty())
        openLog(quvix::fsPath(files.front()));
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (quvix::logFileExists(droppedFile(event->mimeData())))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const std::filesystem::path file = droppedFile(event->mimeData());
    if (!quvix::logFileExists(file))
        return;
    event->acceptProposedAction();
    quvix::runGuarded([&] { openLog(file); },
                      [this](const QString& message) { quvix::showBox(this, BoxKind::Error, message); });
}

void TForm1::requestTermination()
{
    terminationRequested_ = true;
    emit terminateRequested();
}

bool TForm1::readingLog() const
{
    return loader_->busy();
}

// The catalogue.

void TForm1::DTPChange(QObject*)
{
    // A log of the day left is no longer wanted; one still being read goes.
    if (loader_->busy())
        shownLog_.clear();
    loader_->cancel();
    // A refresh still due from the day left would list this day's folder anew.
    dayRefresh_->stop();
    dayFolder_ = quvix::dayFolderOf(logsFolder_, datePicker_->date());
    logList_->clear();
    listedNames_.clear();
    for (const std::filesystem::directory_entry& entry : quvix::listDayLogs(quvix::fsPath(dayFolder_)))
        AddFoundLog(entry, 0);
    watchDay();
}

// While the day listed is today, its folder is watched (or the logs folder, until the
// day's folder appears).
void TForm1::watchDay()
{
    dayStamp_ = folderStamp(dayFolder_);
    if (!dayWatcher_->directories().isEmpty())
        dayWatcher_->removePaths(dayWatcher_->directories());
    if (datePicker_->date() != QDate::currentDate())
        return;
    if (dayStamp_ >= 0)
        dayWatcher_->addPath(dayFolder_);
    else if (quvix::FolderExists(logsFolder_))
        dayWatcher_->addPath(logsFolder_);
}

void TForm1::refreshDayList()
{
    std::vector<std::filesystem::path> now;
    quvix::EnumerateFiles(
        quvix::fsPath(dayFolder_),
        [&now](const std::filesystem::directory_entry& entry, int) { now.push_back(entry.path().filename()); }, 0);
    const std::filesystem::path selected = SelectedLogPath().filename();
    refreshing_ = true;
    for (int row = int(listedNames_.size()) - 1; row >= 0; --row) {
        if (std::find(now.begin(), now.end(), listedNames_[std::size_t(row)]) == now.end()) {
            delete logList_->takeItem(row);
            listedNames_.erase(listedNames_.begin() + row);
        }
    }
    // New logs take their place in the order of the list.
    for (const std::filesystem::path& name : now) {
        if (std::find(listedNames_.begin(), listedNames_.end(), name) != listedNames_.end())
            continue;
        const auto at = std::upper_bound(listedNames_.begin(), listedNames_.end(), name, quvix::logNameLess);
        logList_->insertItem(int(at - listedNames_.begin()), quvix::pathText(name));
        listedNames_.insert(at, name);
    }
    // The selection stays on its log; when that log is gone, nothing is selected (the
    // list would otherwise move it onto another log without showing that one).
    const auto kept = std::find(listedNames_.begin(), listedNames_.end(), selected);
    if (selected.empty() || kept == listedNames_.end()) {
        logList_->setCurrentItem(nullptr);
        logList_->clearSelection();
    } else {
        logList_->setCurrentRow(int(kept - listedNames_.begin()));
    }
    refreshing_ = false;
    watchDay();
}

void TForm1::AddFoundLog(const std::filesystem::directory_entry& entry, int)
{
    const std::filesystem::path name = entry.path().filename();
    logList_->addItem(quvix::pathText(name)); // shown by the log text rule
    listedNames_.push_back(name);
}

std::filesystem::path TForm1::SelectedLogPath() const
{
    const QList<QListWidgetItem*> selected = logList_->selectedItems();
    if (selected.isEmpty())
        return {};
    const int row = logList_->row(selected.front());
    if (row < 0 || size_t(row) >= listedNames_.size())
        return {};
    return quvix::fsPath(dayFolder_) / listedNames_[size_t(row)];
}

void TForm1::stepDay(int days)
{
    {
        const QSignalBlocker quiet(datePicker_);
        datePicker_->setDate(datePicker_->date().addDays(days));
    }
    DTPChange(nullptr);
}

void TForm1::SpeedButton1Click(QObject*)
{
    stepDay(-1);
}

void TForm1::SpeedButton2Click(QObject*)
{
    stepDay(1);
}

void TForm1::NewClick(QObject*)
{
    loader_->forget();
    shownLog_.clear();
    display_->clear();
    display_->format();
    display_->viewport()->update();
}

void TForm1::RefreshClick(QObject*)
{
    const std::filesystem::path log = actedOnLog();
    if (!log.empty())
        showLogFile(log);
}

std::filesystem::path TForm1::actedOnLog() const
{
    return shownLog_.empty() ? SelectedLogPath() : shownLog_;
}

void TForm1::DelClick(QObject*)
{
    if (!quvix::showBox(this, BoxKind::Confirm,
                        QStringLiteral("Deletion is Forever.\r\rRemove this log from the disk?")))
        return;
    const std::filesystem::path log = actedOnLog();
#ifdef Q_OS_WIN
    // Windows removes no file a program holds open: the display lets go of the log first.
    std::error_code ignored;
    if (!log.empty() && loader_->source() && std::filesystem::equivalent(log, loader_->source()->path(), ignored))
        NewClick(nullptr);
#endif
    if (!log.empty() && !quvix::deleteLogFile(log))
        quvix::showBox(this, BoxKind::Error, QStringLiteral("Deletion failed."));
    DTPChange(nullptr);
}

// Showing a log.

// The log is read in slices while the window goes on answering; another click, a day
// change or Clear cancels it.
void TForm1::LLClick(QObject* Sender)
{
    if (!Sender) {
        if (!firstParameter().empty())
            openLog(firstParameter());
        return;
    }
    const std::filesystem::path log = SelectedLogPath();
    if (!log.empty())
        showLogFile(log);
}

void TForm1::openLog(const std::filesystem::path& file)
{
    // Not one of the list's: the list shows none selected.
    logList_->setCurrentItem(nullptr);
    logList_->clearSelection();
    showLogFile(file);
}

void TForm1::showLogFile(const std::filesystem::path& file)
{
    shownLog_ = file;
    highlightStepped_ = false;
    loader_->start(file, {formattedButton_->isChecked(), stampsButton_->isChecked()});
}

void TForm1::FormattedClick(QObject*)
{
    const int position = display_->verticalPosition();
    RefreshClick(this);
    loader_->scrollWhenDone(position);
    if (searchLogs_)
        searchLogs_->setModes({formattedButton_->isChecked(), stampsButton_->isChecked()});
}

void TForm1::RichView1Select(QObject*)
{
    if (!display_->selectionExists())
        return;
    display_->copySelection();
    display_->deselect();
}

void TForm1::BuildTextStyles()
{
    quvix::buildTextStyles(*textStyles_, fontTemplate_->font());
}

// Finding.

void TForm1::openFindBar()
{
    findBar_->open();
    find_->setQuery(findBar_->query());
}

void TForm1::closeFindBar()
{
    setOnlyMatching(false);
    findBar_->hide();
    find_->setQuery({});
    display_->setFocus();
}

void TForm1::findNext()
{
    if (findBar_->isHidden())
        openFindBar(); // finds the first match from the top of the view on
    else
        find_->next();
}

void TForm1::findPrevious()
{
    if (findBar_->isHidden())
        openFindBar();
    else
        find_->previous();
}

void TForm1::showFindCount()
{
    const bool broken = !find_->active() && !findBar_->query().text.isEmpty();
    findBar_->showCount(find_->current(), find_->count(), find_->counting(),
                        broken ? QStringLiteral("Not a regular expression") : QString(),
                        shownDisplay() == filterDisplay_ ? filterDisplay_->lineCount() : -1);
}

// Only matching lines.

quvix::TRichView* TForm1::shownDisplay() const
{
    return onlyMatching_ && !findBar_->query().text.isEmpty() ? filterDisplay_ : display_;
}

void TForm1::toggleOnlyMatching()
{
    if (findBar_->isHidden()) {
        openFindBar();
        setOnlyMatching(true);
    } else {
        setOnlyMatching(!onlyMatching_);
    }
}

void TForm1::setOnlyMatching(bool on)
{
    findBar_->setOnlyMatching(on);
    if (on == onlyMatching_)
        return;
    if (on && findBar_->isHidden())
        openFindBar();
    onlyMatching_ = on;
    filterRow_ = -1;
    filterCurrent_ = {-1, -1};
    filterStep_ = {-1, 0};
    if (on) {
        filterDisplay_->linesChanged(0);
        filterDisplay_->scrollTo(0);
    }
    placeFilterView();
    followFilter();
    showFindCount();
}

// One of the two displays shows, the other is hidden; the focus goes along.
void TForm1::placeFilterView()
{
    quvix::TRichView* shown = shownDisplay();
    quvix::TRichView* hidden = shown == filterDisplay_ ? display_ : filterDisplay_;
    if (!shown->isHidden())
        return;
    const bool focused = hidden->hasFocus();
    shown->show();
    hidden->hide();
    if (focused)
        shown->setFocus();
}

// FilterView1 takes in the lines found since, and brings a new current match into view.
// While the count goes on, lines beyond the first screens are taken in a few times a
// second, not after every slice: each time the display lays out the last screen, lines
// from all over the log.
void TForm1::followFilter()
{
    if (shownDisplay() != filterDisplay_)
        return;
    const qsizetype taken = filterDisplay_->linesTakenIn();
    if (taken != find_->foundLines() &&
        (taken < FilterTakeAtOnce || !find_->counting() || !filterTakenAt_.isValid() ||
         filterTakenAt_.elapsed() >= FilterTakeMs)) {
        filterDisplay_->linesAppended();
        filterTakenAt_.start();
    }
    // The current match is read again only when it may have changed.
    const std::pair<qint64, quint64> step{find_->current(), find_->generation()};
    if (step == filterStep_)
        return;
    filterStep_ = step;
    const auto current = find_->currentMatch();
    const std::pair<qsizetype, qsizetype> now = current ? std::pair{current->first, current->second.from}
                                                        : std::pair<qsizetype, qsizetype>{-1, -1};
    if (now == filterCurrent_)
        return;
    filterCurrent_ = now;
    filtered_->setCurrent(now.first, now.second);
    const qsizetype row = current ? find_->found().rowOf(current->first) : -1;
    if (row >= 0)
        filterDisplay_->ensureVisible(row, current->second.from, current->second.to);
    filterDisplay_->marksChanged();
}

void TForm1::showMatchingLine(qsizetype row)
{
    const qsizetype line = filtered_->wholeLine(row);
    if (line < 0)
        return;
    setOnlyMatching(false);
    find_->goTo(line, 0);
    display_->setFocus();
}

// Highlighted words.

void TForm1::HighlightWords1Click(QObject*)
{
    quvix::HighlightWordsDialog dialog(quvix::loadHighlightWords(), this);
    if (quvix::execModal(dialog) != QDialog::Accepted)
        return;
    const QStringList words = dialog.words();
    quvix::saveHighlightWords(words);
    highlightStepped_ = false;
    highlight_->setQuery(quvix::highlightQuery(words));
}

// Where F4 brought the view, in the status line: "Highlighted line N of M" (with "..."
// while the log is still looked through), or why it found nothing to go to.
void TForm1::showHighlightPlace()
{
    QString text;
    if (!highlight_->active())
        text = QStringLiteral("No words to highlight: Settings > Highlight words...");
    else if (highlight_->currentLineNumber() > 0)
        text = QStringLiteral("Highlighted line %1 of %2").arg(highlight_->currentLineNumber()).arg(highlight_->foundLines()) +
               (highlight_->counting() ? QStringLiteral(" ...") : QString());
    else if (highlight_->counting())
        text = QStringLiteral("Looking for highlighted lines ...");
    else
        text = QStringLiteral("No highlighted lines");
    if (gauge_->text() == text)
        return;
    gauge_->setText(text);
    gauge_->refresh();
}

void TForm1::nextHighlight()
{
    highlightStepped_ = true;
    highlight_->nextLine();
    showHighlightPlace();
}

void TForm1::previousHighlight()
{
    highlightStepped_ = true;
    highlight_->previousLine();
    showHighlightPlace();
}

void TForm1::openSearchLogs()
{
    if (!searchLogs_) {
        searchLogs_ = new quvix::SearchLogsWindow(this);
        searchLogs_->setLogsFolder(quvix::fsPath(logsFolder_));
        connect(searchLogs_, &quvix::SearchLogsWindow::resultActivated, this, &TForm1::showSearchResult);
    }
    searchLogs_->setModes({formattedButton_->isChecked(), stampsButton_->isChecked()});
    searchLogs_->show();
    searchLogs_->raise();
    searchLogs_->activateWindow();
    searchLogs_->focusSearchText();
}

void TForm1::showSearchResult(const quvix::SearchResult& result, const quvix::TextQuery& query)
{
    {
        const QSignalBlocker quiet(datePicker_);
        datePicker_->setDate(result.day);
    }
    DTPChange(nullptr);
    const auto found = std::find(listedNames_.begin(), listedNames_.end(), result.log);
    if (found == listedNames_.end()) {
        gauge_->setText(QStringLiteral("The log is no longer there"));
        gauge_->refresh();
        return;
    }
    logList_->setCurrentRow(int(found - listedNames_.begin())); // choosing it shows it
    if (query.words) {
        // Found by the highlight words (as they were then): the line becomes the current
        // highlighted one.
        highlight_->setQuery(query);
        highlight_->goTo(result.displayLine, result.firstMatch.from);
        raise();
        activateWindow();
        return;
    }
    findBar_->setQuery(query);
    findBar_->show();
    find_->setQuery(query);
    find_->goTo(result.displayLine, result.firstMatch.from);
    raise();
    activateWindow();
}

} // namespace quvix
