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

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const auto marks = index.data(SearchResults::MarksRole).value<QList<QPair<int, int>>>();
        const QRect area = opt.rect.adjusted(3, 0, -3, 0);
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor ink = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        painter->save();
        painter->setClipRect(area);
        painter->setFont(opt.font);
        const QFontMetrics metrics(opt.font);
        const int baseline = area.top() + (area.height() + metrics.ascent() - metrics.descent()) / 2;
        int x = area.left();
        int at = 0;
        const auto draw = [&](int from, int length, bool marked) {
            const QString piece = text.mid(from, length);
            const int width = metrics.horizontalAdvance(piece);
            if (marked)
                painter->fillRect(QRect(x, area.top() + 1, width, area.height() - 2), QColor(255, 238, 110));
            painter->setPen(marked ? QColor(Qt::black) : ink);
            painter->drawText(x, baseline, piece);
            x += width;
        };
        for (const auto& [start, length] : marks) {
            if (start > at)
                draw(at, start - at, false);
            draw(start, length, true);
            at = start + length;
            if (x > area.right())
                break;
        }
        if (at < text.size() && x <= area.right())
            draw(at, int(text.size()) - at, false);
        painter->restore();
    }
};

} // namespace

SearchLogsWindow::SearchLogsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("SearchLogsWindow"));
    setWindowTitle(QStringLiteral("Search logs"));
    resize(760, 480);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QGridLayout;
    layout->addLayout(form);

    SearchText = new QLineEdit(this);
    SearchText->setObjectName(QStringLiteral("SearchText"));
    SearchText->setPlaceholderText(QStringLiteral("Text to find in every log"));
    form->addWidget(new QLabel(QStringLiteral("Find:"), this), 0, 0);
    form->addWidget(SearchText, 0, 1, 1, 3);
    SearchStart = new QPushButton(QStringLiteral("Search"), this);
    SearchStart->setObjectName(QStringLiteral("SearchStart"));
    SearchStart->setDefault(true);
    form->addWidget(SearchStart, 0, 4);

    SearchMatchCase = new QCheckBox(QStringLiteral("Match case"), this);
    SearchMatchCase->setObjectName(QStringLiteral("SearchMatchCase"));
    SearchRegex = new QCheckBox(QStringLiteral("Regular expression"), this);
    SearchRegex->setObjectName(QStringLiteral("SearchRegex"));
    SearchHighlighted = new QCheckBox(QStringLiteral("Any highlighted word"), this);
    SearchHighlighted->setObjectName(QStringLiteral("SearchHighlighted"));
    SearchHighlighted->setToolTip(QStringLiteral("Lines holding any of the words of Settings > Highlight words..."));
    auto* options = new QHBoxLayout;
    options->addWidget(SearchMatchCase);
    options->addWidget(SearchRegex);
    options->addWidget(SearchHighlighted);
    options->addStretch(1);
    form->addLayout(options, 1, 1, 1, 3);
    SearchStop = new QPushButton(QStringLiteral("Stop"), this);
    SearchStop->setObjectName(QStringLiteral("SearchStop"));
    SearchStop->setEnabled(false);
    form->addWidget(SearchStop, 1, 4);

    SearchFrom = new DatePicker(this);
    SearchFrom->setObjectName(QStringLiteral("SearchFrom"));
    SearchTo = new DatePicker(this);
    SearchTo->setObjectName(QStringLiteral("SearchTo"));
    for (DatePicker* picker : {SearchFrom, SearchTo})
        picker->setDisplayFormat(locale().dateFormat(QLocale::ShortFormat));
    form->addWidget(new QLabel(QStringLiteral("From:"), this), 2, 0);
    form->addWidget(SearchFrom, 2, 1);
    form->addWidget(new QLabel(QStringLiteral("To:"), this), 2, 2);
    form->addWidget(SearchTo, 2, 3);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    SearchFrom->setDate(QDate::currentDate());
    SearchTo->setDate(QDate::currentDate());

    results_ = new SearchResults(this);
    Results = new QTreeView(this);
    Results->setObjectName(QStringLiteral("Results"));
    Results->setModel(results_);
    Results->setRootIsDecorated(false);
    Results->setUniformRowHeights(true);
    Results->setAlternatingRowColors(true);
    Results->setSelectionBehavior(QAbstractItemView::SelectRows);
    Results->setItemDelegateForColumn(SearchResults::TextColumn, new MarkedTextDelegate(Results));
    Results->header()->setStretchLastSection(true);
    Results->setColumnWidth(SearchResults::DayColumn, 90);
    Results->setColumnWidth(SearchResults::LogColumn, 120);
    Results->setColumnWidth(SearchResults::LineColumn, 60);
    layout->addWidget(Results, 1);

    SearchGauge = new TKmGauge(this);
    SearchGauge->setObjectName(QStringLiteral("SearchGauge"));
    SearchGauge->setForeColor(Navy);
    SearchGauge->setBackColor(palette().color(QPalette::Button));
    SearchGauge->setMaxValue(100);
    SearchGauge->setFixedHeight(22);
    SearchGauge->setText(QStringLiteral("Ready"));
    layout->addWidget(SearchGauge);

    poll_ = new QTimer(this);
    poll_->setInterval(PollMs);
    connect(poll_, &QTimer::timeout, this, &SearchLogsWindow::takeResults);
    connect(SearchStart, &QPushButton::clicked, this, &SearchLogsWindow::startSearch);
    connect(SearchText, &QLineEdit::returnPressed, this, &SearchLogsWindow::startSearch);
    connect(SearchStop, &QPushButton::clicked, this, &SearchLogsWindow::stopSearch);
    connect(SearchHighlighted, &QCheckBox::toggled, this, [this](bool words) {
        for (QWidget* control : {static_cast<QWidget*>(SearchText), static_cast<QWidget*>(SearchMatchCase),
                                 static_cast<QWidget*>(SearchRegex)})
            control->setEnabled(!words);
    });
    connect(Results, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit resultActivated(results_->result(index.row()), lastQuery_);
    });
}

SearchLogsWindow::~SearchLogsWindow() = default;

void SearchLogsWindow::setLogsFolder(const std::filesystem::path& folder)
{
    logsFolder_ = folder;
    std::vector<DayFolder> days;
    listDayFolders(folder, QDate(), QDate(), days);
    const QDate today = QDate::currentDate();
    SearchFrom->setDate(days.empty() ? today : std::min(days.front().day, today));
    SearchTo->setDate(today);
}

void SearchLogsWindow::startSearch()
{
    search_.reset(); // a search under way ends first
    poll_->stop();
    results_->clear();
    stopped_ = false;
    unreadable_ = 0;
    if (SearchHighlighted->isChecked())
        lastQuery_ = highlightQuery(loadHighlightWords());
    else
        lastQuery_ = {SearchText->text(), SearchMatchCase->isChecked(), SearchRegex->isChecked()};
    const TextMatcher matcher(lastQuery_);
    if (lastQuery_.words && !matcher.isValid()) {
        SearchGauge->setText(QStringLiteral("No words to highlight: Settings > Highlight words..."));
        SearchGauge->setProgress(0);
        return;
    }
    if (!matcher.isValid()) {
        SearchGauge->setText(lastQuery_.text.isEmpty() ? QStringLiteral("Nothing to find")
                                                       : QStringLiteral("Not a regular expression: ") + matcher.errorString());
        SearchGauge->setProgress(0);
        return;
    }
    std::vector<DayFolder> days;
    QString reason;
    if (!listDayFolders(logsFolder_, SearchFrom->date(), SearchTo->date(), days, &reason)) {
        SearchGauge->setText(QStringLiteral("Cannot read the logs folder: ") + reason);
        SearchGauge->setProgress(0);
        return;
    }
    search_ = std::make_unique<AllLogsSearch>(logsFolder_, std::move(days), lastQuery_, modes_);
    search_->start();
    SearchStart->setEnabled(false);
    SearchStop->setEnabled(true);
    showStatus();
    poll_->start();
}

void SearchLogsWindow::stopSearch()
{
    if (!search_)
        return;
    stopped_ = true;
    search_->stop();
    finish();
}

void SearchLogsWindow::takeResults()
{
    if (!search_)
        return;
    std::vector<AllLogsSearch::Event> events;
    search_->take(events, 0);
    for (const AllLogsSearch::Event& event : events) {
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
    if (search_ && !stopped_) {
        std::vector<AllLogsSearch::Event> events;
        search_->take(events, 0);
        for (const AllLogsSearch::Event& event : events) {
            if (event.kind == AllLogsSearch::Event::Kind::Matches)
                results_->add(search_->log(event.log), event.matches);
        }
    }
    const qsizetype logs = search_ ? search_->logsSearched() : 0;
    search_.reset();
    SearchStart->setEnabled(true);
    SearchStop->setEnabled(false);
    QString text = QStringLiteral("%1 matches in %2 logs").arg(results_->matchCount()).arg(logs);
    if (results_->matchCount() > SearchResults::MaxRows)
        text += QStringLiteral(", the first %1 listed").arg(SearchResults::MaxRows);
    if (unreadable_ > 0)
        text += QStringLiteral("; %1 could not be read").arg(unreadable_);
    SearchGauge->setText(stopped_ ? QStringLiteral("Stopped: ") + text : text);
    SearchGauge->setProgress(0);
    SearchGauge->refresh();
}

void SearchLogsWindow::showStatus()
{
    SearchGauge->setText(QStringLiteral("Searching ... %1 matches").arg(results_->matchCount()));
    SearchGauge->setProgress(float(search_ ? search_->progress() * 100.0 : 0.0));
}

} // namespace quvix
