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

using quvix::BoxKind;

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
    Timer1->start();
}

TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
}

QToolButton* TForm1::addToolButton(const char* name, const QString& caption, int image)
{
    auto* button = new QToolButton(ToolBar1);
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
    ToolBar1->addWidget(button);
    return button;
}

void TForm1::createControls()
{
    // Toolbar.
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(quvix::ToolbarPictureSize, quvix::ToolbarPictureSize));
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    ToolButton1 = addToolButton("ToolButton1", QStringLiteral("Clear"), 0);
    ToolButton2 = addToolButton("ToolButton2", QStringLiteral("Reload"), 1);
    ToolButton3 = addToolButton("ToolButton3", QStringLiteral(" "), -1);
    Formatted = addToolButton("Formatted", QStringLiteral("Formatted"), 2);
    Stamps = addToolButton("Stamps", QStringLiteral("Stamps"), 3);
    ToolButton4 = addToolButton("ToolButton4", QString(), -1);
    ToolButton5 = addToolButton("ToolButton5", QStringLiteral("Delete"), 4);
    ToolButton6 = addToolButton("ToolButton6", QStringLiteral("Font"), 5);
    ToolButton9 = addToolButton("ToolButton9", QStringLiteral("Print"), 7);
    ToolButton7 = addToolButton("ToolButton7", QString(), -1);
    ToolButton8 = addToolButton("ToolButton8", QStringLiteral("Exit"), 6);
    Formatted->setCheckable(true);
    Formatted->setChecked(true);
    Stamps->setCheckable(true);
    Stamps->setChecked(false);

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

    RVStyle1 = new quvix::TRVStyle(this);
    RVStyle1->setObjectName(QStringLiteral("RVStyle1"));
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
        quvix::TFontInfo& style = RVStyle1->textStyle(RVStyle1->AddTextStyle());
        style.fontName = QStringLiteral("Arial");
        style.size = 10;
        style.color = d.color;
        style.backColor = palette().color(QPalette::Base);
        style.bold = d.bold;
        style.italic = d.italic;
        style.underline = d.underline;
    }
    RVStyle1->setColor(Silver);

    // The display, with the find bar under it.
    auto* shown = new QVBoxLayout;
    shown->setContentsMargins(0, 0, 0, 0);
    shown->setSpacing(0);
    middle->addLayout(shown, 1);
    RichView1 = new quvix::TRichView(client);
    RichView1->setObjectName(QStringLiteral("RichView1"));
    RichView1->setStyle(RVStyle1);
    RichView1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichView1->setFocusPolicy(Qt::StrongFocus);
    shown->addWidget(RichView1, 1);
    FilterView1 = new quvix::TRichView(client);
    FilterView1->setObjectName(QStringLiteral("FilterView1"));
    FilterView1->setStyle(RVStyle1);
    FilterView1->setFocusPolicy(Qt::StrongFocus);
    FilterView1->hide();
    shown->addWidget(FilterView1, 1);
    FindBar1 = new quvix::FindBar(client);
    FindBar1->hide();
    shown->addWidget(FindBar1);

    LL = new QListWidget(client);
    LL->setObjectName(QStringLiteral("LL"));
    LL->setFixedWidth(159);
    LL->setSortingEnabled(false);
    LL->setSelectionMode(QAbstractItemView::SingleSelection);
    LL->setFocusPolicy(Qt::StrongFocus);
    middle->addWidget(LL);

    // The template font lies under the display and is never seen.
    FontTemplate = new QLabel(QStringLiteral("FontTemplate"), client);
    FontTemplate->setObjectName(QStringLiteral("FontTemplate"));
    QFont templateFont(QStringLiteral("Quvix"));
    templateFont.setPixelSize(12);
    FontTemplate->setFont(templateFont);
    FontTemplate->hide();

    // Bottom panel: day navigation on the left, the gauge on the right.
    Panel1 = makePanel(client, "Panel1", QFrame::Sunken);
    Panel1->setFixedHeight(32);
    clientLayout->addWidget(Panel1);
    auto* bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(2, 2, 2, 2);
    bottom->setSpacing(0);

    Panel2 = makePanel(Panel1, "Panel2", QFrame::Raised);
    Panel2->setMinimumWidth(237);
    Panel2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    bottom->addWidget(Panel2);
    auto* days = new QHBoxLayout(Panel2);
    days->setContentsMargins(2, 2, 2, 2);
    days->setSpacing(0);

    SpeedButton1 = new QPushButton(QStringLiteral("<"), Panel2);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setFixedSize(24, 21);
    SpeedButton1->setAutoDefault(false);
    days->addWidget(SpeedButton1);

    DTP = new DatePicker(Panel2);
    DTP->setObjectName(QStringLiteral("DTP"));
    DTP->setDisplayFormat(locale().dateFormat(QLocale::LongFormat));
    DTP->setCursor(Qt::PointingHandCursor);
    DTP->setFixedHeight(20);
    days->addWidget(DTP, 1);

    // Wide enough for the longest long date of this locale and the drop-down button.
    int longest = 0;
    for (QDate day(2000, 1, 1); day.year() == 2000; day = day.addDays(1))
        longest = qMax(longest, DTP->fontMetrics().horizontalAdvance(
                                    DTP->locale().toString(day, DTP->displayFormat())));
    DTP->setMinimumWidth(qMax(186, longest + 40));

    SpeedButton2 = new QPushButton(QStringLiteral(">"), Panel2);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setFixedSize(24, 21);
    SpeedButton2->setDefault(true);
    days->addWidget(SpeedButton2);

    Panel3 = makePanel(Panel1, "Panel3", QFrame::Raised);
    bottom->addWidget(Panel3, 1);
    auto* status = new QHBoxLayout(Panel3);
    status->setContentsMargins(2, 2, 2, 2);
    NG = new TKmGauge(Panel3);
    NG->setObjectName(QStringLiteral("NG"));
    NG->setBorderStyle(TBorderStyle::bsNone);
    NG->setForeColor(Navy);
    NG->setBackColor(palette().color(QPalette::Button));
    NG->setMaxValue(100);
    NG->setText(QStringLiteral("Ready"));
    status->addWidget(NG);
    loader_ = new quvix::LogLoader(*RichView1, *NG, this);
    connect(loader_, &quvix::LogLoader::done, this, &TForm1::logRead);
    find_ = new quvix::TextSearch(*RichView1, this);
    highlight_ = new quvix::TextSearch(*RichView1, this, quvix::TextSearch::Look::Lines);
    highlight_->setQuery(quvix::highlightQuery(quvix::loadHighlightWords()));
    Overview1 = new quvix::ScrollOverview(*RichView1);
    Overview1->addSearch(find_, QColor(225, 150, 0));
    Overview1->addSearch(highlight_, quvix::painting::LineMarkBar);
    filtered_ = std::make_shared<quvix::FilteredText>([this]() -> quvix::TextSource& { return RichView1->source(); },
                                                      find_->found(), find_->matcher());
    FilterView1->setSource(filtered_);
    filtered_->showLineMarksOf(highlight_);
    FilterView1->addMarks(filtered_.get());
    FilterView1->setLineNumbers([this](qsizetype row) { return qint64(filtered_->wholeLine(row)) + 1; });
    FilterView1->viewport()->installEventFilter(this);

    // Menus. The hidden menu is never shown; its items live on the window too, so
    // their shortcuts work.
    File1 = menuBar()->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    Open1 = File1->addAction(QStringLiteral("Open..."));
    Open1->setObjectName(QStringLiteral("Open1"));
    Open1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    SearchLogs1 = File1->addAction(QStringLiteral("Search logs..."));
    SearchLogs1->setObjectName(QStringLiteral("SearchLogs1"));
    SearchLogs1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    File1->addSeparator();
    Exit1 = File1->addAction(QStringLiteral("Exit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Exit1->setShortcut(QKeySequence(Qt::Key_F10));

    Settings1 = menuBar()->addMenu(QStringLiteral("Settings"));
    Settings1->setObjectName(QStringLiteral("Settings1"));
    HighlightWords1 = Settings1->addAction(QStringLiteral("Highlight words..."));
    HighlightWords1->setObjectName(QStringLiteral("HighlightWords1"));

    Hidden1 = menuBar()->addMenu(QStringLiteral("Hidden"));
    Hidden1->setObjectName(QStringLiteral("Hidden1"));
    Hidden1->menuAction()->setVisible(false);
    New1 = Hidden1->addAction(QStringLiteral("New"));
    New1->setObjectName(QStringLiteral("New1"));
    New1->setShortcut(QKeySequence(Qt::Key_F2));
    Refresh1 = Hidden1->addAction(QStringLiteral("Refresh"));
    Refresh1->setObjectName(QStringLiteral("Refresh1"));
    Refresh1->setShortcut(QKeySequence(Qt::Key_F5));
    Delete1 = Hidden1->addAction(QStringLiteral("Delete"));
    Delete1->setObjectName(QStringLiteral("Delete1"));
    Delete1->setShortcut(QKeySequence(Qt::Key_F8));

    Help1 = menuBar()->addMenu(QStringLiteral("Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = Help1->addAction(QStringLiteral("About"));
    About1->setObjectName(QStringLiteral("About1"));
    addActions({Open1, SearchLogs1, Exit1, HighlightWords1, New1, Refresh1, Delete1, About1});

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    // Enter and Esc press the day buttons, as the default and cancel buttons; a day
    // button that has the focus takes Enter itself, and so do the matching lines: Enter
    // goes to the one last clicked (else the current match's, else the top one).
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this] {
            if (focusWidget() == FilterView1 && !FilterView1->isHidden()) {
                qsizetype row = filterRow_;
                if (row < 0 && filterCurrent_.first >= 0)
                    row = find_->found().rowOf(filterCurrent_.first);
                showMatchingLine(row >= 0 ? row : FilterView1->firstVisibleLine());
                return;
            }
            (focusWidget() == SpeedButton1 ? SpeedButton1 : SpeedButton2)->click();
        });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated,
            SpeedButton1, &QPushButton::click);

    // Finding: Ctrl+F, F3 and Shift+F3 anywhere in the window.
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, &TForm1::openFindBar);
    connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this, &TForm1::findNext);
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this), &QShortcut::activated, this,
            &TForm1::findPrevious);
    connect(FindBar1, &quvix::FindBar::queryChanged, find_, &quvix::TextSearch::setQuery);
    connect(FindBar1, &quvix::FindBar::nextRequested, this, &TForm1::findNext);
    connect(FindBar1, &quvix::FindBar::previousRequested, this, &TForm1::findPrevious);
    connect(FindBar1, &quvix::FindBar::closeRequested, this, &TForm1::closeFindBar);
    connect(find_, &quvix::TextSearch::changed, this, [this] {
        followFilter();
        showFindCount();
    });

    // Only matching lines: the lines find_ finds, in RichView1's place.
    connect(FindBar1, &quvix::FindBar::onlyMatchingToggled, this, &TForm1::setOnlyMatching);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), this), &QShortcut::activated, this,
            &TForm1::toggleOnlyMatching);
    connect(FindBar1, &quvix::FindBar::queryChanged, this, [this] {
        // Another query: other lines, from the top.
        FilterView1->linesChanged(0);
        FilterView1->scrollTo(0);
        filterRow_ = -1;
        filterCurrent_ = {-1, -1};
        placeFilterView();
        followFilter();
    });
    // Lines of the log changed or went (find_ has dropped what it found in them first).
    connect(RichView1, &quvix::TRichView::linesReplaced, this, [this](qsizetype from) {
        const qsizetype row = find_->found().rowAtOrAfter(from);
        if (row < FilterView1->linesTakenIn())
            FilterView1->linesChanged(row);
    });
    connect(FilterView1, &quvix::TRichView::selectEvent, FilterView1, &quvix::TRichView::copySelection);
    connect(SearchLogs1, &QAction::triggered, this, &TForm1::openSearchLogs);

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
    setTabOrder(DTP, SpeedButton1);
    setTabOrder(SpeedButton1, SpeedButton2);
    setTabOrder(SpeedButton2, RichView1);
    FindBar1->placeInTabOrder(RichView1, LL);
    DTP->setFocus();

    // Bindings.
    auto guarded = [this](auto handler) {
        return [this, handler] {
            quvix::runGuarded([&] { (this->*handler)(this); },
                              [this](const QString& message) {
                                  quvix::showBox(this, BoxKind::Error, message);
                              });
        };
    };
    connect(ToolButton1, &QToolButton::clicked, this, guarded(&TForm1::NewClick));
    connect(ToolButton2, &QToolButton::clicked, this, guarded(&TForm1::RefreshClick));
    connect(Formatted, &QToolButton::clicked, this, guarded(&TForm1::FormattedClick));
    connect(Stamps, &QToolButton::clicked, this, guarded(&TForm1::FormattedClick));
    connect(ToolButton5, &QToolButton::clicked, this, guarded(&TForm1::DelClick));
    connect(ToolButton6, &QToolButton::clicked, this, guarded(&TForm1::Choosefont1Click));
    connect(ToolButton9, &QToolButton::clicked, this, guarded(&TForm1::ToolButton9Click));
    connect(ToolButton8, &QToolButton::clicked, this, guarded(&TForm1::Exit1Click));
    connect(Exit1, &QAction::triggered, this, guarded(&TForm1::Exit1Click));
    connect(Open1, &QAction::triggered, this, guarded(&TForm1::Open1Click));
    connect(New1, &QAction::triggered, this, guarded(&TForm1::NewClick));
    connect(Refresh1, &QAction::triggered, this, guarded(&TForm1::RefreshClick));
    connect(Delete1, &QAction::triggered, this, guarded(&TForm1::DelClick));
    connect(About1, &QAction::triggered, this, guarded(&TForm1::About1Click));
    connect(HighlightWords1, &QAction::triggered, this, guarded(&TForm1::HighlightWords1Click));
    connect(SpeedButton1, &QPushButton::clicked, this, guarded(&TForm1::SpeedButton1Click));
    connect(SpeedButton2, &QPushButton::clicked, this, guarded(&TForm1::SpeedButton2Click));
    connect(DTP, &QDateEdit::dateChanged, this, guarded(&TForm1::DTPChange));
    connect(Timer1, &QTimer::timeout, this, guarded(&TForm1::Timer1Timer));
    connect(RichView1, &quvix::TRichView::selectEvent, this, guarded(&TForm1::RichView1Select));

    // Choosing a log: a selection made by mouse or keyboard, or a click on the item
    // already selected.
    connect(LL, &QListWidget::itemSelectionChanged, this, [this, guarded] {
        ++selectionChanges_;
        if (!refreshing_ && !LL->selectedItems().isEmpty())
            guarded(&TForm1::LLClick)();
    });
    connect(LL, &QListWidget::itemClicked, this, [this, guarded] {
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
    quvix::createGeneratedStyles(*RVStyle1);
    // Today, without raising the picker's change event.
    const QSignalBlocker quiet(DTP);
    DTP->setDate(QDate::currentDate());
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

    NG->setText(QStringLiteral("Looking for Quvix"));
    NG->setProgress(10);
    QThread::msleep(stepDelay);
    NG->setText(QStringLiteral("Looking for logs"));
    NG->setProgress(50);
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

    NG->setText(QStringLiteral("Enumerating ..."));
    NG->setProgress(100);
    QThread::msleep(stepDelay);
    BuildTextStyles();
    setWindowTitle(QStringLiteral("Quvix Log Viewer - ") + logsFolder_);
    NG->setText(QStringLiteral("Ready. Hit Enter for tomorrow, ESC for yesterday"));
    NG->setProgress(0);
    DTPChange(nullptr);
    if (quvix::LogFileExists(firstParameter()))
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
    if (event->type() == QEvent::MouseButtonPress && watched == LL->viewport())
        selectionChangesAtPress_ = selectionChanges_;
    if (watched == FilterView1->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const qsizetype row = FilterView1->positionAt(mouse->position().toPoint()).first;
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
    const bool exists = quvix::LogFileExists(actedOnLog());
    ToolButton5->setEnabled(exists);
    ToolButton2->setEnabled(exists);
    // Should the folder watch have missed a log created today, it is listed now.
    if (tag_ == 1 && DTP->date() == QDate::currentDate() && folderStamp(dayFolder_) != dayStamp_)
        refreshDayList();
}

void TForm1::Choosefont1Click(QObject*)
{
    QFontDialog dialog(FontTemplate->font(), this);
    dialog.setObjectName(QStringLiteral("FontDialog1"));
    if (quvix::execModal(dialog) != QDialog::Accepted)
        return;
    FontTemplate->setFont(dialog.currentFont());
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
    if (quvix::LogFileExists(droppedFile(event->mimeData())))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const std::filesystem::path file = droppedFile(event->mimeData());
    if (!quvix::LogFileExists(file))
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
    dayFolder_ = quvix::DayFolderOf(logsFolder_, DTP->date());
    LL->clear();
    listedNames_.clear();
    for (const std::filesystem::directory_entry& entry : quvix::ListDayLogs(quvix::fsPath(dayFolder_)))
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
    if (DTP->date() != QDate::currentDate())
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
            delete LL->takeItem(row);
            listedNames_.erase(listedNames_.begin() + row);
        }
    }
    // New logs take their place in the order of the list.
    for (const std::filesystem::path& name : now) {
        if (std::find(listedNames_.begin(), listedNames_.end(), name) != listedNames_.end())
            continue;
        const auto at = std::upper_bound(listedNames_.begin(), listedNames_.end(), name, quvix::LogNameLess);
        LL->insertItem(int(at - listedNames_.begin()), quvix::pathText(name));
        listedNames_.insert(at, name);
    }
    // The selection stays on its log; when that log is gone, nothing is selected (the
    // list would otherwise move it onto another log without showing that one).
    const auto kept = std::find(listedNames_.begin(), listedNames_.end(), selected);
    if (selected.empty() || kept == listedNames_.end()) {
        LL->setCurrentItem(nullptr);
        LL->clearSelection();
    } else {
        LL->setCurrentRow(int(kept - listedNames_.begin()));
    }
    refreshing_ = false;
    watchDay();
}

void TForm1::AddFoundLog(const std::filesystem::directory_entry& entry, int)
{
    const std::filesystem::path name = entry.path().filename();
    LL->addItem(quvix::pathText(name)); // shown by the log text rule
    listedNames_.push_back(name);
}

std::filesystem::path TForm1::SelectedLogPath() const
{
    const QList<QListWidgetItem*> selected = LL->selectedItems();
    if (selected.isEmpty())
        return {};
    const int row = LL->row(selected.front());
    if (row < 0 || size_t(row) >= listedNames_.size())
        return {};
    return quvix::fsPath(dayFolder_) / listedNames_[size_t(row)];
}

void TForm1::stepDay(int days)
{
    {
        const QSignalBlocker quiet(DTP);
        DTP->setDate(DTP->date().addDays(days));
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
    RichView1->clear();
    RichView1->format();
    RichView1->viewport()->update();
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
    if (!log.empty() && !quvix::DeleteLogFile(log))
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
    LL->setCurrentItem(nullptr);
    LL->clearSelection();
    showLogFile(file);
}

void TForm1::showLogFile(const std::filesystem::path& file)
{
    shownLog_ = file;
    highlightStepped_ = false;
    loader_->start(file, {Formatted->isChecked(), Stamps->isChecked()});
}

void TForm1::FormattedClick(QObject*)
{
    const int position = RichView1->verticalPosition();
    RefreshClick(this);
    loader_->scrollWhenDone(position);
    if (searchLogs_)
        searchLogs_->setModes({Formatted->isChecked(), Stamps->isChecked()});
}

void TForm1::RichView1Select(QObject*)
{
    if (!RichView1->selectionExists())
        return;
    RichView1->copySelection();
    RichView1->deselect();
}

void TForm1::BuildTextStyles()
{
    quvix::buildTextStyles(*RVStyle1, FontTemplate->font());
}

// Finding.

void TForm1::openFindBar()
{
    FindBar1->open();
    find_->setQuery(FindBar1->query());
}

void TForm1::closeFindBar()
{
    setOnlyMatching(false);
    FindBar1->hide();
    find_->setQuery({});
    RichView1->setFocus();
}

void TForm1::findNext()
{
    if (FindBar1->isHidden())
        openFindBar(); // finds the first match from the top of the view on
    else
        find_->next();
}

void TForm1::findPrevious()
{
    if (FindBar1->isHidden())
        openFindBar();
    else
        find_->previous();
}

void TForm1::showFindCount()
{
    const bool broken = !find_->active() && !FindBar1->query().text.isEmpty();
    FindBar1->showCount(find_->current(), find_->count(), find_->counting(),
                        broken ? QStringLiteral("Not a regular expression") : QString(),
                        shownDisplay() == FilterView1 ? FilterView1->lineCount() : -1);
}

// Only matching lines.

quvix::TRichView* TForm1::shownDisplay() const
{
    return onlyMatching_ && !FindBar1->query().text.isEmpty() ? FilterView1 : RichView1;
}

void TForm1::toggleOnlyMatching()
{
    if (FindBar1->isHidden()) {
        openFindBar();
        setOnlyMatching(true);
    } else {
        setOnlyMatching(!onlyMatching_);
    }
}

void TForm1::setOnlyMatching(bool on)
{
    FindBar1->setOnlyMatching(on);
    if (on == onlyMatching_)
        return;
    if (on && FindBar1->isHidden())
        openFindBar();
    onlyMatching_ = on;
    filterRow_ = -1;
    filterCurrent_ = {-1, -1};
    filterStep_ = {-1, 0};
    if (on) {
        FilterView1->linesChanged(0);
        FilterView1->scrollTo(0);
    }
    placeFilterView();
    followFilter();
    showFindCount();
}

// One of the two displays shows, the other is hidden; the focus goes along.
void TForm1::placeFilterView()
{
    quvix::TRichView* shown = shownDisplay();
    quvix::TRichView* hidden = shown == FilterView1 ? RichView1 : FilterView1;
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
    if (shownDisplay() != FilterView1)
        return;
    const qsizetype taken = FilterView1->linesTakenIn();
    if (taken != find_->foundLines() &&
        (taken < FilterTakeAtOnce || !find_->counting() || !filterTakenAt_.isValid() ||
         filterTakenAt_.elapsed() >= FilterTakeMs)) {
        FilterView1->linesAppended();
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
        FilterView1->ensureVisible(row, current->second.from, current->second.to);
    FilterView1->marksChanged();
}

void TForm1::showMatchingLine(qsizetype row)
{
    const qsizetype line = filtered_->wholeLine(row);
    if (line < 0)
        return;
    setOnlyMatching(false);
    find_->goTo(line, 0);
    RichView1->setFocus();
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
    if (NG->text() == text)
        return;
    NG->setText(text);
    NG->refresh();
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
    searchLogs_->setModes({Formatted->isChecked(), Stamps->isChecked()});
    searchLogs_->show();
    searchLogs_->raise();
    searchLogs_->activateWindow();
    searchLogs_->focusSearchText();
}

void TForm1::showSearchResult(const quvix::SearchResult& result, const quvix::TextQuery& query)
{
    {
        const QSignalBlocker quiet(DTP);
        DTP->setDate(result.day);
    }
    DTPChange(nullptr);
    const auto found = std::find(listedNames_.begin(), listedNames_.end(), result.log);
    if (found == listedNames_.end()) {
        NG->setText(QStringLiteral("The log is no longer there"));
        NG->refresh();
        return;
    }
    LL->setCurrentRow(int(found - listedNames_.begin())); // choosing it shows it
    if (query.words) {
        // Found by the highlight words (as they were then): the line becomes the current
        // highlighted one.
        highlight_->setQuery(query);
        highlight_->goTo(result.displayLine, result.firstMatch.from);
        raise();
        activateWindow();
        return;
    }
    FindBar1->setQuery(query);
    FindBar1->show();
    find_->setQuery(query);
    find_->goTo(result.displayLine, result.firstMatch.from);
    raise();
    activateWindow();
}
