// TForm1's controls: made by builders named for what they make, each control with its
// design's name as its object name, and bound to the handlers.

#include "ViewerWindow.h"

#include "DarkBackgroundSetting.h"
#include "DatePicker.h"
#include "EncodingMenu.h"
#include "Failure.h"
#include "FilteredText.h"
#include "FindBar.h"
#include "HighlightWords.h"
#include "KmGauge.h"
#include "LogEncoding.h"
#include "LogLoader.h"
#include "MenuKeys.h"
#include "Prompt.h"
#include "ScrollOverview.h"
#include "TextDisplay.h"
#include "TextPainting.h"
#include "TextSearch.h"
#include "ToolbarPictures.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QDateEdit>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quvix {

namespace {

const QColor Navy(0, 0, 128);
const QColor Maroon(128, 0, 0);
const QColor Silver(192, 192, 192);

QFrame* makePanel(QWidget* parent, const char* name, QFrame::Shadow bevel)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | bevel);
    panel->setLineWidth(1);
    return panel;
}

// A gap between the toolbar's buttons: a disabled button in the design, a separator to
// assistive technology rather than a button without a name.
class ToolbarGap final : public QToolButton
{
    Q_OBJECT

public:
    using QToolButton::QToolButton;
};

QAccessibleInterface* gapAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(ToolbarGap::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Separator);
    return nullptr;
}

} // namespace

QToolButton* TForm1::addToolButton(const char* name, const QString& caption, int image,
                                   const QString& tip)
{
    static const bool gapsKnown = [] {
        QAccessible::installFactory(gapAccessible);
        return true;
    }();
    Q_UNUSED(gapsKnown);
    auto* button = image >= 0 ? new QToolButton(toolBar_) : new ToolbarGap(toolBar_);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setAutoRaise(true); // flat, with the hot picture under the mouse
    if (image >= 0) {
        // Reached by Tab, not taken by a click: the mouse leaves the focus where it is.
        button->setFocusPolicy(Qt::TabFocus);
        button->setIcon(toolbarIcon(image));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setMinimumSize(54, 36);
        button->setAccessibleName(caption);
        button->setToolTip(tip);
    } else {
        // A gap: disabled and only as wide as its caption.
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setEnabled(false);
    }
    toolBar_->addWidget(button);
    return button;
}

// The window's controls. The builders run in this order: the focus chain, the order of
// the children and of the connections follow it.
void TForm1::createControls()
{
    createToolBar();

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

    createTextStyles();
    createDisplays(client, middle);
    createLogList(client, middle);
    createFontTemplate(client);
    createBottomPanel(client, clientLayout);
    createLoader();
    createSearches();
    createMenus();
    createPollTimer();
    connectEnterAndEscape();
    connectFinding();
    connectHighlighting();
    createDayWatch();
    createHiding();
    createMarks();
    orderTabs();
    bindHandlers();
}

// ToolBar1 and its buttons.
void TForm1::createToolBar()
{
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("ToolBar1"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(ToolbarPictureSize, ToolbarPictureSize));
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    clearButton_ = addToolButton("ToolButton1", QStringLiteral("Clear"), 0,
                                 QStringLiteral("Clear the display (F2)"));
    reloadButton_ = addToolButton("ToolButton2", QStringLiteral("Reload"), 1,
                                  QStringLiteral("Show the log again (F5)"));
    firstGap_ = addToolButton("ToolButton3", QStringLiteral(" "), -1);
    formattedButton_ =
        addToolButton("Formatted", QStringLiteral("Formatted"), 2,
                      QStringLiteral("Show the formatting codes as colours and styles"));
    stampsButton_ = addToolButton("Stamps", QStringLiteral("Stamps"), 3,
                                  QStringLiteral("Show the time stamps"));
    secondGap_ = addToolButton("ToolButton4", QString(), -1);
    deleteButton_ = addToolButton("ToolButton5", QStringLiteral("Delete"), 4,
                                  QStringLiteral("Delete the log (F8)"));
    fontButton_ = addToolButton("ToolButton6", QStringLiteral("Font"), 5,
                                QStringLiteral("Choose the display's font"));
    printButton_ =
        addToolButton("ToolButton9", QStringLiteral("Print"), 7, QStringLiteral("Print the log"));
    thirdGap_ = addToolButton("ToolButton7", QString(), -1);
    exitButton_ =
        addToolButton("ToolButton8", QStringLiteral("Exit"), 6, QStringLiteral("Exit (F10)"));
    // The button that shows the buttons a narrow window has no room for.
    if (auto* more = toolBar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("More tools"));
    formattedButton_->setCheckable(true);
    formattedButton_->setChecked(true);
    stampsButton_->setCheckable(true);
    stampsButton_->setChecked(false);
}

// RVStyle1, with the designed text styles.
void TForm1::createTextStyles()
{
    textStyles_ = new TRVStyle(this);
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
        TFontInfo& style = textStyles_->textStyle(textStyles_->AddTextStyle());
        style.fontName = QStringLiteral("Arial");
        style.size = 10;
        style.color = d.color;
        style.backColor = palette().color(QPalette::Base);
        style.bold = d.bold;
        style.italic = d.italic;
        style.underline = d.underline;
    }
    textStyles_->setColor(Silver);
}

// The display (and FilterView1, which takes its place), with the find bar under it.
void TForm1::createDisplays(QWidget* client, QBoxLayout* middle)
{
    auto* shown = new QVBoxLayout;
    shown->setContentsMargins(0, 0, 0, 0);
    shown->setSpacing(0);
    middle->addLayout(shown, 1);
    display_ = new TRichView(client);
    display_->setObjectName(QStringLiteral("RichView1"));
    display_->setAccessibleName(QStringLiteral("Log"));
    display_->setStyle(textStyles_);
    display_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    display_->setFocusPolicy(Qt::StrongFocus);
    shown->addWidget(display_, 1);
    filterDisplay_ = new TRichView(client);
    filterDisplay_->setObjectName(QStringLiteral("FilterView1"));
    filterDisplay_->setAccessibleName(QStringLiteral("Matching lines"));
    filterDisplay_->setStyle(textStyles_);
    filterDisplay_->setFocusPolicy(Qt::StrongFocus);
    filterDisplay_->hide();
    shown->addWidget(filterDisplay_, 1);
    findBar_ = new FindBar(client);
    findBar_->setObjectName(QStringLiteral("FindBar1"));
    findBar_->hide();
    shown->addWidget(findBar_);
}

// LL, beside the display.
void TForm1::createLogList(QWidget* client, QBoxLayout* middle)
{
    logList_ = new QListWidget(client);
    logList_->setObjectName(QStringLiteral("LL"));
    logList_->setFixedWidth(159);
    logList_->setSortingEnabled(false);
    logList_->setSelectionMode(QAbstractItemView::SingleSelection);
    logList_->setFocusPolicy(Qt::StrongFocus);
    logList_->setAccessibleName(QStringLiteral("Logs of the day"));
    middle->addWidget(logList_);
}

// The template font is never seen. A window of its own that is never shown: assistive
// technology, which reads the window's controls, never meets it.
void TForm1::createFontTemplate(QWidget* client)
{
    fontTemplate_ = new QLabel(QStringLiteral("FontTemplate"), client, Qt::Window);
    fontTemplate_->setObjectName(QStringLiteral("FontTemplate"));
    QFont templateFont(QStringLiteral("Quvix"));
    templateFont.setPixelSize(12);
    fontTemplate_->setFont(templateFont);
    fontTemplate_->hide();
}

// Bottom panel: day navigation on the left, the gauge on the right.
void TForm1::createBottomPanel(QWidget* client, QBoxLayout* clientLayout)
{
    bottomPanel_ = makePanel(client, "Panel1", QFrame::Sunken);
    bottomPanel_->setFixedHeight(32);
    clientLayout->addWidget(bottomPanel_);
    auto* bottom = new QHBoxLayout(bottomPanel_);
    bottom->setContentsMargins(2, 2, 2, 2);
    bottom->setSpacing(0);

    createDayPanel(bottom);
    createStatusLine(bottom);
}

// Panel2: the previous day, the date picker and the next day.
void TForm1::createDayPanel(QBoxLayout* bottom)
{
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
    previousDayButton_->setAccessibleName(QStringLiteral("Previous day"));
    previousDayButton_->setToolTip(QStringLiteral("Previous day (Esc)"));
    days->addWidget(previousDayButton_);

    datePicker_ = new DatePicker(dayPanel_);
    datePicker_->setObjectName(QStringLiteral("DTP"));
    datePicker_->setDisplayFormat(locale().dateFormat(QLocale::LongFormat));
    datePicker_->setCursor(Qt::PointingHandCursor);
    datePicker_->setFixedHeight(20);
    datePicker_->setAccessibleName(QStringLiteral("Day"));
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
    nextDayButton_->setAccessibleName(QStringLiteral("Next day"));
    nextDayButton_->setToolTip(QStringLiteral("Next day (Enter)"));
    days->addWidget(nextDayButton_);
}

// Panel3, with the gauge.
void TForm1::createStatusLine(QBoxLayout* bottom)
{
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
}

// The log read into RichView1, its progress in the gauge.
void TForm1::createLoader()
{
    loader_ = new LogLoader(*display_, *gauge_, this);
    connect(loader_, &LogLoader::done, this, &TForm1::logRead);
}

// The find and the highlight searches over RichView1, the overview of what they found,
// and FilterView1's lines.
void TForm1::createSearches()
{
    find_ = new TextSearch(*display_, this);
    highlight_ = new TextSearch(*display_, this, TextSearch::Look::Lines);
    highlight_->setQuery(highlightQuery(loadHighlightWords()));
    overview_ = new ScrollOverview(*display_);
    overview_->setObjectName(QStringLiteral("Overview1"));
    overview_->setAccessibleName(QStringLiteral("Overview of matches and highlighted lines"));
    overview_->addSearch(find_, QColor(225, 150, 0));
    overview_->addSearch(highlight_, painting::LineMarkBar);
    filtered_ = std::make_shared<FilteredText>(
        [this]() -> TextSource& { return display_->source(); }, find_->found(), find_->matcher());
    filterDisplay_->setSource(filtered_);
    filtered_->showLineMarksOf(highlight_);
    filterDisplay_->addMarks(filtered_.get());
    // The numbers of the whole log, hidden lines counted.
    filterDisplay_->setLineNumbers([this](qsizetype row) {
        const qsizetype line = filtered_->wholeLine(row);
        const auto& visible = loader_->visible();
        return qint64(visible && display_->shows(visible.get()) ? visible->wholeLine(line) : line) +
               1;
    });
    filterDisplay_->viewport()->installEventFilter(this);
}

// Menus, each caption with its access key (Alt and the underlined letter). The hidden
// menu is never shown; its items live on the window too, so their shortcuts work.
void TForm1::createMenus()
{
    useAltForMenus(*menuBar());
    fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu_->setObjectName(QStringLiteral("File1"));
    openAction_ = fileMenu_->addAction(QStringLiteral("&Open..."));
    openAction_->setObjectName(QStringLiteral("Open1"));
    openAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    searchLogsAction_ = fileMenu_->addAction(QStringLiteral("&Search logs..."));
    searchLogsAction_->setObjectName(QStringLiteral("SearchLogs1"));
    searchLogsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    fileMenu_->addSeparator();
    exitAction_ = fileMenu_->addAction(QStringLiteral("E&xit"));
    exitAction_->setObjectName(QStringLiteral("Exit1"));
    exitAction_->setShortcut(QKeySequence(Qt::Key_F10));

    viewMenu_ = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu_->setObjectName(QStringLiteral("View1"));
    goToAction_ = viewMenu_->addAction(QStringLiteral("&Go to..."));
    goToAction_->setObjectName(QStringLiteral("GoTo1"));
    goToAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    addAction(goToAction_);
    viewMenu_->addSeparator();
    // The window reads every log by the user's choice, automatic at first.
    const EncodingChoice encoding = loadEncodingChoice();
    useEncoding(encoding);
    encodingMenu_ = new EncodingMenu(
        encoding,
        [this](EncodingChoice choice) {
            runGuarded([&] { Encoding1Click(choice); },
                       [this](const QString& message) { showBox(this, BoxKind::Error, message); });
        },
        viewMenu_);
    viewMenu_->addMenu(encodingMenu_);
    darkAction_ = viewMenu_->addAction(QStringLiteral("&Dark background"));
    darkAction_->setObjectName(QStringLiteral("DarkBackground1"));
    darkAction_->setCheckable(true);
    darkAction_->setChecked(loadDarkBackground());

    settingsMenu_ = menuBar()->addMenu(QStringLiteral("&Settings"));
    settingsMenu_->setObjectName(QStringLiteral("Settings1"));
    highlightWordsAction_ = settingsMenu_->addAction(QStringLiteral("&Highlight words..."));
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

    helpMenu_ = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu_->setObjectName(QStringLiteral("Help1"));
    aboutAction_ = helpMenu_->addAction(QStringLiteral("&About"));
    aboutAction_->setObjectName(QStringLiteral("About1"));
    addActions({openAction_, searchLogsAction_, exitAction_, highlightWordsAction_, newAction_,
                refreshAction_, deleteAction_, aboutAction_});
}

// Timer1: every second.
void TForm1::createPollTimer()
{
    pollTimer_ = new QTimer(this);
    pollTimer_->setObjectName(QStringLiteral("Timer1"));
    pollTimer_->setInterval(1000);
}

// Enter and Esc press the day buttons, as the default and cancel buttons; a day button
// that has the focus takes Enter itself, and so do the matching lines: Enter goes to the
// one last clicked (else the current match's, else the top one).
void TForm1::connectEnterAndEscape()
{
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
}

void TForm1::connectFinding()
{
    // Finding: Ctrl+F, F3 and Shift+F3 anywhere in the window.
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this,
            &TForm1::openFindBar);
    connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this,
            &TForm1::findNext);
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this), &QShortcut::activated, this,
            &TForm1::findPrevious);
    connect(findBar_, &FindBar::queryChanged, find_, &TextSearch::setQuery);
    connect(findBar_, &FindBar::nextRequested, this, &TForm1::findNext);
    connect(findBar_, &FindBar::previousRequested, this, &TForm1::findPrevious);
    connect(findBar_, &FindBar::closeRequested, this, &TForm1::closeFindBar);
    connect(find_, &TextSearch::changed, this, [this] {
        followFilter();
        showFindCount();
    });

    // Only matching lines: the lines find_ finds, in RichView1's place.
    connect(findBar_, &FindBar::onlyMatchingToggled, this, &TForm1::setOnlyMatching);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), this),
            &QShortcut::activated, this, &TForm1::toggleOnlyMatching);
    connect(findBar_, &FindBar::queryChanged, this, [this] {
        // Another query: other lines, from the top.
        filterDisplay_->linesChanged(0);
        filterDisplay_->scrollTo(0);
        filterRow_ = -1;
        filterCurrent_ = {-1, -1};
        placeFilterView();
        followFilter();
    });
    // Lines of the log changed or went (find_ has dropped what it found in them first).
    connect(display_, &TRichView::linesReplaced, this, [this](qsizetype from) {
        const qsizetype row = find_->found().rowAtOrAfter(from);
        if (row < filterDisplay_->linesTakenIn())
            filterDisplay_->linesChanged(row);
    });
    connect(filterDisplay_, &TRichView::selectEvent, filterDisplay_, &TRichView::copySelection);
    // The caret moved there by the user (a key, a click) is the line Enter goes to.
    connect(filterDisplay_, &TRichView::caretMoved, this, [this] {
        if (filterDisplay_->hasFocus())
            filterRow_ = filterDisplay_->caret().first;
    });
    connect(searchLogsAction_, &QAction::triggered, this, &TForm1::openSearchLogs);
}

// Highlighted lines: F4 and Shift+F4 anywhere in the window; after a step the status line
// follows the current one as the count goes on.
void TForm1::connectHighlighting()
{
    connect(highlight_, &TextSearch::changed, this, [this] {
        if (highlightStepped_ && highlight_->currentLineNumber() > 0)
            showHighlightPlace();
    });
    connect(new QShortcut(QKeySequence(Qt::Key_F4), this), &QShortcut::activated, this,
            &TForm1::nextHighlight);
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F4), this), &QShortcut::activated, this,
            &TForm1::previousHighlight);
}

// Today's logs appear in the list as the client creates them.
void TForm1::createDayWatch()
{
    dayWatcher_ = new QFileSystemWatcher(this);
    dayRefresh_ = new QTimer(this);
    dayRefresh_->setSingleShot(true);
    dayRefresh_->setInterval(100);
    connect(dayWatcher_, &QFileSystemWatcher::directoryChanged, dayRefresh_,
            qOverload<>(&QTimer::start));
    connect(dayRefresh_, &QTimer::timeout, this, &TForm1::refreshDayList);
}

// Tab order; the first takes the focus. The find bar, when shown, comes after the
// display; the toolbar's buttons after the list.
void TForm1::orderTabs()
{
    setTabOrder(datePicker_, previousDayButton_);
    setTabOrder(previousDayButton_, nextDayButton_);
    setTabOrder(nextDayButton_, display_);
    findBar_->placeInTabOrder(display_, logList_);
    QWidget* before = logList_;
    for (QToolButton* button : {clearButton_, reloadButton_, formattedButton_, stampsButton_,
                                deleteButton_, fontButton_, printButton_, exitButton_}) {
        setTabOrder(before, button);
        before = button;
    }
    datePicker_->setFocus();
}

// The controls' events to the handlers, each run through the failure guard.
void TForm1::bindHandlers()
{
    auto guarded = [this](auto handler) {
        return [this, handler] {
            runGuarded([&] { (this->*handler)(this); },
                       [this](const QString& message) { showBox(this, BoxKind::Error, message); });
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
    connect(goToAction_, &QAction::triggered, this, guarded(&TForm1::GoTo1Click));
    connect(newAction_, &QAction::triggered, this, guarded(&TForm1::NewClick));
    connect(refreshAction_, &QAction::triggered, this, guarded(&TForm1::RefreshClick));
    connect(deleteAction_, &QAction::triggered, this, guarded(&TForm1::DelClick));
    connect(aboutAction_, &QAction::triggered, this, guarded(&TForm1::About1Click));
    connect(darkAction_, &QAction::triggered, this, guarded(&TForm1::DarkBackground1Click));
    connect(highlightWordsAction_, &QAction::triggered, this,
            guarded(&TForm1::HighlightWords1Click));
    connect(previousDayButton_, &QPushButton::clicked, this, guarded(&TForm1::SpeedButton1Click));
    connect(nextDayButton_, &QPushButton::clicked, this, guarded(&TForm1::SpeedButton2Click));
    connect(datePicker_, &QDateEdit::dateChanged, this, guarded(&TForm1::DTPChange));
    connect(pollTimer_, &QTimer::timeout, this, guarded(&TForm1::Timer1Timer));
    connect(display_, &TRichView::selectEvent, this, guarded(&TForm1::RichView1Select));
    connect(display_, &TRichView::linkNotOpened, this, &TForm1::linkNotOpened);
    connect(filterDisplay_, &TRichView::linkNotOpened, this, &TForm1::linkNotOpened);

    // Choosing a log: a selection made by mouse or keyboard, or a click on the item
    // already selected.
    connect(logList_, &QListWidget::itemSelectionChanged, this, [this, guarded] {
        ++selectionChanges_;
        if (!refreshing_ && !logList_->selectedItems().isEmpty())
            guarded (&TForm1::LLClick)();
    });
    connect(logList_, &QListWidget::itemClicked, this, [this, guarded] {
        if (selectionChanges_ == selectionChangesAtPress_)
            guarded (&TForm1::LLClick)();
    });
}

} // namespace quvix

#include "ViewerWindowControls.moc"
