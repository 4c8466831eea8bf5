/*
 * Builds the search form and runs one AllLogsSearch at a time, polling it from the window's
 * thread. startSearch() turns the form into lastQuery_, checks it, lists the day folders and
 * starts the search; poll_ then calls takeResults(), which moves the matches found into the
 * SearchResults model. finish() ends both a completed and a stopped search and writes the summary
 * into the gauge. search_ is non-null exactly while a search is under way, and the slots rely on
 * that.
 */
#include "SearchLogsWindow.h"

#include "DatePicker.h"
#include "HighlightWords.h"
#include "KmGauge.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace quvix {

namespace {

// How often the window takes what the search found.
constexpr int PollMs = 30;

const QColor Navy(0, 0, 128);

// The Text column: the line with what matched on a background of its own.
class MarkedTextDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style draws the cell without its text, which gives the background and selection, and the
    // text is then drawn over it piece by piece, each piece starting where the one before ended.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Kept before opt.text is cleared; otherwise the style would draw the line too, under the
        // pieces.
        const QString text = opt.text;
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        // Pairs of start and length, in characters of the shown text, as SearchResults::add() made
        // them.
        const auto marks = index.data(SearchResults::MarksRole).value<QList<QPair<int, int>>>();
        const QRect area = opt.rect.adjusted(3, 0, -3, 0);
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor ink = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // The clip, font and pen set below must not reach the cells painted next, hence the
        // restore() at the end.
        painter->save();
        painter->setClipRect(area);
        painter->setFont(opt.font);
        const QFontMetrics metrics(opt.font);
        // Centres the text by its ascent and descent. In an area from 0 with height 20, ascent 12
        // and descent 4, the baseline is (20 + 12 - 4) / 2 = 14, so the text takes 2 to 18 with 2
        // left on either side.
        const int baseline =
            area.top() + (area.height() + metrics.ascent() - metrics.descent()) / 2;
        int x = area.left();
        int at = 0;
        const auto draw = [&](int from, int length, bool marked) {
            const QString piece = text.mid(from, length);
            const int width = metrics.horizontalAdvance(piece);
            if (marked)
                painter->fillRect(QRect(x, area.top() + 1, width, area.height() - 2),
                                  QColor(255, 238, 110));
            // Marked text is black even in a selected row, whose own text colour may be too light
            // to read on the yellow.
            painter->setPen(marked ? QColor(Qt::black) : ink);
            painter->drawText(x, baseline, piece);
            x += width;
        };
        // Marks have to come in ascending order, as x and at only move forward. For "disk full
        // error" with the mark {5, 4}, "disk " is drawn plain, "full" marked, and " error" plain
        // after the loop.
        for (const auto& [start, length] : marks) {
            if (start > at)
                draw(at, start - at, false);
            draw(start, length, true);
            at = start + length;
            // What starts beyond the right edge would be clipped anyway, so measuring and drawing
            // it is spared.
            if (x > area.right())
                break;
        }
        if (at < text.size() && x <= area.right())
            draw(at, int(text.size()) - at, false);
        painter->restore();
    }
};

} // namespace

// Creates the controls, lays them out and connects them; nothing is searched until startSearch().
// The widgets, the model and the timer are children of the window and are deleted with it.
SearchLogsWindow::SearchLogsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("SearchLogsWindow"));
    setWindowTitle(QStringLiteral("Search logs"));
    resize(760, 480);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QGridLayout;
    layout->addLayout(form);

    textEdit_ = new QLineEdit(this);
    textEdit_->setObjectName(QStringLiteral("SearchText"));
    textEdit_->setPlaceholderText(QStringLiteral("Text to find in every log"));
    auto* findLabel = new QLabel(QStringLiteral("&Find:"), this);
    findLabel->setBuddy(textEdit_); // names the field, and Alt+F reaches it
    form->addWidget(findLabel, 0, 0);
    form->addWidget(textEdit_, 0, 1, 1, 3);
    searchButton_ = new QPushButton(QStringLiteral("Search"), this);
    searchButton_->setObjectName(QStringLiteral("SearchStart"));
    searchButton_->setDefault(true);
    form->addWidget(searchButton_, 0, 4);

    matchCaseBox_ = new QCheckBox(QStringLiteral("Match case"), this);
    matchCaseBox_->setObjectName(QStringLiteral("SearchMatchCase"));
    regexBox_ = new QCheckBox(QStringLiteral("Regular expression"), this);
    regexBox_->setObjectName(QStringLiteral("SearchRegex"));
    highlightedBox_ = new QCheckBox(QStringLiteral("Any highlighted word"), this);
    highlightedBox_->setObjectName(QStringLiteral("SearchHighlighted"));
    highlightedBox_->setToolTip(
        QStringLiteral("Lines holding any of the words of Settings > Highlight words..."));
    auto* options = new QHBoxLayout;
    options->addWidget(matchCaseBox_);
    options->addWidget(regexBox_);
    options->addWidget(highlightedBox_);
    options->addStretch(1);
    form->addLayout(options, 1, 1, 1, 3);
    stopButton_ = new QPushButton(QStringLiteral("Stop"), this);
    stopButton_->setObjectName(QStringLiteral("SearchStop"));
    stopButton_->setEnabled(false);
    form->addWidget(stopButton_, 1, 4);

    fromPicker_ = new DatePicker(this);
    fromPicker_->setObjectName(QStringLiteral("SearchFrom"));
    toPicker_ = new DatePicker(this);
    toPicker_->setObjectName(QStringLiteral("SearchTo"));
    // Dates show in the short format of the window's locale.
    for (DatePicker* picker : {fromPicker_, toPicker_})
        picker->setDisplayFormat(locale().dateFormat(QLocale::ShortFormat));
    auto* fromLabel = new QLabel(QStringLiteral("F&rom:"), this);
    fromLabel->setBuddy(fromPicker_);
    auto* toLabel = new QLabel(QStringLiteral("&To:"), this);
    toLabel->setBuddy(toPicker_);
    form->addWidget(fromLabel, 2, 0);
    form->addWidget(fromPicker_, 2, 1);
    form->addWidget(toLabel, 2, 2);
    form->addWidget(toPicker_, 2, 3);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    fromPicker_->setDate(QDate::currentDate());
    toPicker_->setDate(QDate::currentDate());

    results_ = new SearchResults(this);
    resultsView_ = new QTreeView(this);
    resultsView_->setObjectName(QStringLiteral("Results"));
    resultsView_->setAccessibleName(QStringLiteral("Results"));
    resultsView_->setModel(results_);
    resultsView_->setRootIsDecorated(false);
    // Lets the view take the height of one row for all instead of measuring each, which matters
    // with a long list of results.
    resultsView_->setUniformRowHeights(true);
    resultsView_->setAlternatingRowColors(true);
    resultsView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view does not take ownership of a delegate, so it is made a child of the view to be
    // deleted with it.
    resultsView_->setItemDelegateForColumn(SearchResults::TextColumn,
                                           new MarkedTextDelegate(resultsView_));
    resultsView_->header()->setStretchLastSection(true);
    resultsView_->setColumnWidth(SearchResults::DayColumn, 90);
    resultsView_->setColumnWidth(SearchResults::LogColumn, 120);
    resultsView_->setColumnWidth(SearchResults::LineColumn, 60);
    layout->addWidget(resultsView_, 1);

    gauge_ = new TKmGauge(this);
    gauge_->setObjectName(QStringLiteral("SearchGauge"));
    gauge_->setForeColor(Navy);
    gauge_->setBackColor(palette().color(QPalette::Button));
    // showStatus() gives the progress as a percentage.
    gauge_->setMaxValue(100);
    gauge_->setFixedHeight(22);
    gauge_->setText(QStringLiteral("Ready"));
    layout->addWidget(gauge_);

    // Tab: what to find, how, which days, then the buttons and the results.
    setTabOrder(textEdit_, matchCaseBox_);
    setTabOrder(matchCaseBox_, regexBox_);
    setTabOrder(regexBox_, highlightedBox_);
    setTabOrder(highlightedBox_, fromPicker_);
    setTabOrder(fromPicker_, toPicker_);
    setTabOrder(toPicker_, searchButton_);
    setTabOrder(searchButton_, stopButton_);
    setTabOrder(stopButton_, resultsView_);

    // Esc closes the window, as it does a dialog.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);

    poll_ = new QTimer(this);
    poll_->setInterval(PollMs);
    connect(poll_, &QTimer::timeout, this, &SearchLogsWindow::takeResults);
    connect(searchButton_, &QPushButton::clicked, this, &SearchLogsWindow::startSearch);
    // Return in the text field works during a search too, although the button is disabled then:
    // startSearch() ends the running search and begins anew.
    connect(textEdit_, &QLineEdit::returnPressed, this, &SearchLogsWindow::startSearch);
    connect(stopButton_, &QPushButton::clicked, this, &SearchLogsWindow::stopSearch);
    // With this box checked the query comes from the highlight words, so the text and its two
    // options have no effect and are disabled.
    connect(highlightedBox_, &QCheckBox::toggled, this, [this](bool words) {
        for (QWidget* control :
             {static_cast<QWidget*>(textEdit_), static_cast<QWidget*>(matchCaseBox_),
              static_cast<QWidget*>(regexBox_)})
            control->setEnabled(!words);
    });
    connect(resultsView_, &QTreeView::activated, this, [this](const QModelIndex& index) {
        // The query goes along as it was when the search started, not as the form reads now, since
        // the user may have typed something else since.
        if (index.isValid())
            emit resultActivated(results_->result(index.row()), lastQuery_);
    });
}

SearchLogsWindow::~SearchLogsWindow() = default;

// Keeps both folders for the next startSearch() and resets the date range, replacing dates the
// user had picked.
void SearchLogsWindow::setLogsFolder(const std::filesystem::path& folder,
                                     const std::filesystem::path& twin)
{
    logsFolder_ = folder;
    twin_ = twin;
    std::vector<DayFolder> days;
    // Null dates set no limits here, so that the first day with logs can be found.
    listDayFolders(folder, QDate(), QDate(), days, nullptr, twin);
    const QDate today = QDate::currentDate();
    // The start is never later than today: if the first folder is dated tomorrow, both pickers get
    // today, as they do when no day is found.
    fromPicker_->setDate(days.empty() ? today : std::min(days.front().day, today));
    toPicker_->setDate(today);
}

void SearchLogsWindow::focusSearchText()
{
    textEdit_->setFocus();
}

// Checks the query and then the folder before a search is created. Each failed check puts its
// reason into the gauge and returns with search_ null and the list empty.
void SearchLogsWindow::startSearch()
{
    search_.reset(); // a search under way ends first
    poll_->stop();
    results_->clear();
    stopped_ = false;
    unreadable_ = 0;
    // The words are loaded at each start, so a change to them counts from the next search on.
    if (highlightedBox_->isChecked())
        lastQuery_ = highlightQuery(loadHighlightWords());
    else
        lastQuery_ = {textEdit_->text(), matchCaseBox_->isChecked(), regexBox_->isChecked()};
    // Built here just to check the query and to get the error text; the search is given lastQuery_
    // itself.
    const TextMatcher matcher(lastQuery_);
    // Tested before the general case, because an empty word list needs a different hint from an
    // empty text field.
    if (lastQuery_.words && !matcher.isValid()) {
        gauge_->setText(QStringLiteral("No words to highlight: Settings > Highlight words..."));
        gauge_->setProgress(0);
        return;
    }
    if (!matcher.isValid()) {
        gauge_->setText(lastQuery_.text.isEmpty()
                            ? QStringLiteral("Nothing to find")
                            : QStringLiteral("Not a regular expression: ") + matcher.errorString());
        gauge_->setProgress(0);
        return;
    }
    std::vector<DayFolder> days;
    QString reason;
    if (!listDayFolders(logsFolder_, fromPicker_->date(), toPicker_->date(), days, &reason,
                        twin_)) {
        gauge_->setText(QStringLiteral("Cannot read the logs folder: ") + reason);
        gauge_->setProgress(0);
        return;
    }
    search_ =
        std::make_unique<AllLogsSearch>(logsFolder_, std::move(days), lastQuery_, modes_, 0, twin_);
    // The rules are handed over before start(), so they hold from the first log searched. A later
    // setHiding() on the window does not reach this search.
    search_->setHiding(hiding_);
    search_->start();
    searchButton_->setEnabled(false);
    stopButton_->setEnabled(true);
    showStatus();
    // The timer runs while a search does; finish() stops it.
    poll_->start();
}

void SearchLogsWindow::stopSearch()
{
    if (!search_)
        return;
    // Set before finish(), which then leaves matches not yet taken out of the list and puts
    // "Stopped: " before the summary.
    stopped_ = true;
    search_->stop();
    finish();
}

// Called by poll_ on the window's thread, so the model and the gauge are changed there alone,
// whatever thread found the matches.
void SearchLogsWindow::takeResults()
{
    if (!search_)
        return;
    std::vector<AllLogsSearch::Event> events;
    search_->take(events, 0);
    for (const AllLogsSearch::Event& event : events) {
        // event.log is looked up in search_, so the events have to be used up before finish()
        // resets it.
        if (event.kind == AllLogsSearch::Event::Kind::Matches)
            results_->add(search_->log(event.log), event.matches);
        else if (event.result.status == LogSearchResult::Status::NotOpened)
            ++unreadable_;
    }
    if (search_->finished())
        finish();
    else
        showStatus();
}

void SearchLogsWindow::finish()
{
    poll_->stop();
    // Matches may have come in between the last take() and the moment finished() was seen true, so
    // the search is emptied once more.
    if (search_ && !stopped_) {
        std::vector<AllLogsSearch::Event> events;
        search_->take(events, 0);
        for (const AllLogsSearch::Event& event : events) {
            if (event.kind == AllLogsSearch::Event::Kind::Matches)
                results_->add(search_->log(event.log), event.matches);
        }
    }
    // Read before the reset below, after which the count is gone.
    const qsizetype logs = search_ ? search_->logsSearched() : 0;
    search_.reset();
    searchButton_->setEnabled(true);
    stopButton_->setEnabled(false);
    // The model counts matches beyond its row limit too, so the total can be larger than the list.
    // A search stopped with 7 matches in 3 logs and one log unreadable reads "Stopped: 7 matches
    // in 3 logs; 1 could not be read".
    QString text = QStringLiteral("%1 matches in %2 logs").arg(results_->matchCount()).arg(logs);
    if (results_->matchCount() > SearchResults::MaxRows)
        text += QStringLiteral(", the first %1 listed").arg(SearchResults::MaxRows);
    if (unreadable_ > 0)
        text += QStringLiteral("; %1 could not be read").arg(unreadable_);
    gauge_->setText(stopped_ ? QStringLiteral("Stopped: ") + text : text);
    gauge_->setProgress(0);
    gauge_->refresh();
}

void SearchLogsWindow::showStatus()
{
    gauge_->setText(QStringLiteral("Searching ... %1 matches").arg(results_->matchCount()));
    // progress() is a share of 1: 0.25 becomes 25 on the gauge's scale of 100.
    gauge_->setProgress(float(search_ ? search_->progress() * 100.0 : 0.0));
}

} // namespace quvix
