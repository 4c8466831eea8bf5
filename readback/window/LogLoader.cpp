/*
 * Loads a log on three event-loop timers: slices_ reads it, judge_ goes on looking for hidden
 * lines after the reading, and watcher_ polls the file once it is shown. start() wraps a
 * LogFileSource in a VisibleText, gives that to the view and runs readSlice(), which repeats until
 * complete(). Later watch() comes back to readSlice() with following_ set for appended lines, or
 * to start() for a rewritten file. readSlice() and judgeSlice() first check that the view still
 * shows visible_, as it may have been given something else meanwhile.
 */
#include "LogLoader.h"

#include "KmGauge.h"
#include "TextDisplay.h"

namespace quvix {

namespace {

constexpr qint64 BlockSize = 128;
constexpr int WatchMs = 1000;

void say(TKmGauge& gauge, const QString& text)
{
    gauge.setText(text);
    gauge.refresh();
}

} // namespace

LogLoader::LogLoader(TRichView& view, TKmGauge& gauge, QObject* parent)
    : QObject(parent), view_(view), gauge_(gauge)
{
    // With an interval of 0 the timer fires when the event loop has nothing else waiting, so input
    // and painting come between slices.
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &LogLoader::readSlice);
    watcher_.setInterval(WatchMs);
    connect(&watcher_, &QTimer::timeout, this, &LogLoader::watch);
    judge_.setInterval(0);
    // Single shot: each judgeSlice() starts the timer again while lines are left to judge.
    judge_.setSingleShot(true);
    connect(&judge_, &QTimer::timeout, this, &LogLoader::judgeSlice);
}

LogLoader::~LogLoader() = default;

void LogLoader::stop()
{
    slices_.stop();
    watcher_.stop();
    judge_.stop();
    reading_ = false;
    following_ = false;
    reopen_ = false;
    scrollTo_.reset();
}

LogLoader::Result LogLoader::start(const std::filesystem::path& file, LogModes modes)
{
    // This also drops a scroll position left from the previous load, so scrollWhenDone() has to be
    // called after start(), not before.
    stop();
    source_.reset();
    visible_.reset();
    file_ = file;
    modes_ = modes;
    say(gauge_, QStringLiteral("Flushing Old Log ..."));
    view_.clear();

    LogFile log;
    switch (log.open(file)) {
    case LogFile::Open::Failed:
        return Result::NotOpened;
    case LogFile::Open::NotRegular:
        say(gauge_, QStringLiteral("Not a log file (%1)").arg(log.kind()));
        return Result::NotRegular;
    case LogFile::Open::Opened:
        break;
    }
    say(gauge_, QStringLiteral("Reading ..."));
    source_ = std::make_shared<LogFileSource>(std::move(log), modes);
    // Whole blocks only: a file under 128 bytes gives 0, and reportProgress() then shows nothing.
    total_ = source_->openedSize() / BlockSize;
    shownPosition_ = -1;
    visible_ = std::make_shared<VisibleText>(source_);
    visible_->setHiding(hiding_, modes.stamps);
    view_.setSource(visible_);
    reading_ = true;
    readSlice();
    // When the first slice read everything, complete() has already run and done() was emitted
    // before start() returns.
    return reading_ ? Result::Loading : Result::Shown;
}

void LogLoader::readSlice()
{
    if (!source_ || !view_.shows(visible_.get())) {
        // The display shows something else now: this log is no longer wanted.
        stop();
        return;
    }
    // Following a log that grows: a view at the bottom stays there, any other keeps its
    // place.
    const bool atEnd = following_ && view_.atEnd();
    // atEnd is taken before this call and the view's update, as new lines move the bottom away
    // from where the view stands.
    const bool more = source_->indexMore(sliceMs_);
    if (following_) {
        // New lines are judged as they come, so they never show when hidden.
        const qsizetype from = visible_->wholeChanged(source_->firstChangedLine());
        visible_->lookThrough(-1);
        view_.linesChanged(from);
        emit hiddenChanged();
        following_ = more;
        if (!more)
            view_.format();
        else
            slices_.start();
        // Scrolled last, so that the maximum position counts the new lines.
        if (atEnd)
            view_.scrollTo(view_.maxVerticalPosition());
        return;
    }
    // A result of 0 or more is the row from which the display has to be updated; a negative one
    // means that lines were only added at the end.
    const qsizetype changed = visible_->lookThrough(SliceMs);
    if (changed >= 0)
        view_.linesChanged(changed);
    else
        view_.linesAppended();
    if (changed >= 0)
        emit hiddenChanged();
    reportProgress();
    if (more)
        slices_.start();
    else
        complete();
}

// The progress as the old reader gave it: blocks of 128 bytes taken, shown when the
// count is a multiple of ten or the whole.
void LogLoader::reportProgress()
{
    if (total_ < 1)
        return;
    // With 5000 bytes total_ is 39; after 3000 bytes the position is 23, rounded down to 20, and
    // the gauge gets about 51.3. The last position, 39, is not rounded, so the end gives 100. The
    // smaller size is taken because a log growing during the load could pass the size it was
    // opened with.
    qint64 position = std::min(source_->bytesIndexed(), source_->openedSize()) / BlockSize;
    if (position != total_)
        position -= position % 10;
    if (position == shownPosition_)
        return;
    shownPosition_ = position;
    gauge_.setProgress(float(double(position) / double(total_) * 100.0));
}

void LogLoader::complete()
{
    // Cleared before done() is emitted, so a slot that calls scrollWhenDone() scrolls at once.
    reading_ = false;
    slices_.stop();
    say(gauge_, QStringLiteral("Formatting, please wait ..."));
    view_.format();
    if (scrollTo_) {
        view_.scrollTo(*scrollTo_);
        scrollTo_.reset();
    }
    view_.viewport()->repaint();
    gauge_.setText(QStringLiteral("Done"));
    gauge_.setProgress(0);
    gauge_.refresh();
    watcher_.start();
    if (!visible_->lookedAll())
        judge_.start();
    emit done();
}

void LogLoader::setHiding(std::shared_ptr<const LineHiding> hiding)
{
    hiding_ = std::move(hiding);
    if (!visible_ || !view_.shows(visible_.get()))
        return;
    // Before any log is shown the rules are just kept in hiding_, and start() hands them to the
    // new VisibleText.
    visible_->setHiding(hiding_, modes_.stamps);
    // The first screen at once, the rest in slices.
    visible_->lookThrough(SliceMs);
    view_.linesChanged(0);
    if (!reading_ && !visible_->lookedAll())
        judge_.start();
    emit hiddenChanged();
}

void LogLoader::judgeSlice()
{
    if (!visible_ || !view_.shows(visible_.get()))
        return;
    const qsizetype changed = visible_->lookThrough(SliceMs);
    if (changed >= 0)
        view_.linesChanged(changed);
    if (!visible_->lookedAll() && !reading_)
        judge_.start();
    emit hiddenChanged();
}

void LogLoader::finish()
{
    while (reading_ || following_)
        readSlice();
    while (judging())
        judgeSlice();
    // An earlier judgeSlice() of the loop may have left the timer started.
    judge_.stop();
}

void LogLoader::cancel()
{
    if (!reading_)
        return;
    stop();
    source_.reset();
    visible_.reset();
    view_.clear();
    gauge_.setText(QStringLiteral("Ready"));
    gauge_.setProgress(0);
    gauge_.refresh();
}

void LogLoader::forget()
{
    // cancel() does nothing for a log already read, so the watcher and the pointers are dealt with
    // separately below; in that case the display is not cleared here.
    cancel();
    stop();
    source_.reset();
    visible_.reset();
}

void LogLoader::scrollWhenDone(int position)
{
    if (reading_)
        scrollTo_ = position;
    else
        view_.scrollTo(position);
}

// A log shown is looked at now and then: lines appended are read and appear; a log cut
// shorter or replaced is shown again from the top.
void LogLoader::watch()
{
    if (reopen_) {
        // The log was replaced, and its new file could not be opened yet.
        if (start(file_, modes_) == Result::NotOpened) {
            // start() went through stop(), which cleared this flag and stopped the watcher; both
            // are set again so that the next tick retries.
            reopen_ = true;
            watcher_.start();
        }
        return;
    }
    if (!source_ || reading_ || following_)
        return;
    if (!view_.shows(visible_.get())) {
        stop();
        return;
    }
    switch (source_->checkFile()) {
    case LogFileSource::Change::None:
        break;
    case LogFileSource::Change::Appended:
        following_ = true;
        readSlice();
        break;
    case LogFileSource::Change::Rewritten:
        if (start(file_, modes_) == Result::NotOpened) {
            reopen_ = true;
            watcher_.start();
        }
        break;
    }
}

bool showLog(const std::filesystem::path& file, TRichView& view, TKmGauge& gauge, LogModes modes)
{
    LogLoader loader(view, gauge);
    const LogLoader::Result result = loader.start(file, modes);
    // Returns at once when start() failed, as nothing is being read and visible_ is null. Loading
    // counts as success below because the rest is read here. The loader ends with this function,
    // so the log is not watched afterwards.
    loader.finish();
    return result == LogLoader::Result::Shown || result == LogLoader::Result::Loading;
}

} // namespace quvix
