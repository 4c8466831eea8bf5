/*
 * Looks through a display's lines in timed slices and keeps one match as the current one. Each
 * slice adds rows to found_ and then lets settleWish try the place waiting in wish_, which is how
 * a step or jump beyond the lines looked at is finished later. current_ holds a row of found_ and
 * a match number within that line, so it has to go whenever its row is dropped. Byte positions are
 * not stored: they are found again from the line's present text, in the same order each time,
 * which keeps the match numbers meaningful.
 */
#include "TextSearch.h"

#include "TextDisplay.h"
#include "TextSource.h"

#include <algorithm>

namespace quvix {

TextSearch::TextSearch(TRichView& view, QObject* parent, Look look)
    : QObject(parent), view_(&view), look_(look)
{
    // Each slice starts the timer again only if lines remain, so a finished search leaves it idle.
    slices_.setSingleShot(true);
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &TextSearch::slice);
    connect(&view, &TRichView::linesReplaced, this, &TextSearch::linesReplaced);
}

TextSearch::~TextSearch()
{
    // The display must not keep a pointer to this object; view_ is null if the display went first.
    if (view_)
        view_->removeMarks(this);
}

void TextSearch::setQuery(const TextQuery& query)
{
    // Setting the same query again keeps the count and the current match.
    if (active() && query == matcher_.query())
        return;
    matcher_ = TextMatcher(query);
    found_.clear();
    ahead_.clear();
    // Row numbers handed out for the former query no longer hold.
    ++generation_;
    current_.reset();
    wish_.reset();
    slices_.stop();
    if (!view_)
        return;
    if (active())
        view_->addMarks(this);
    else
        view_->removeMarks(this);
    if (active()) {
        // Found text becomes current at once; marked lines wait for a step.
        if (look_ == Look::Text)
            wish_ = Wish{view_->firstVisibleLine(), 0};
        slice(); // a short text is looked through at once
    }
    emit changed();
}

bool TextSearch::counting() const
{
    return active() && view_ && found_.lookedTo() < view_->source().lineCount();
}

qint64 TextSearch::current() const
{
    // With 5 matches in earlier lines and k = 2, this is number 8.
    return current_ ? found_.matchesBefore(current_->hit) + current_->k + 1 : 0;
}

std::optional<std::pair<qsizetype, ByteSpan>> TextSearch::currentMatch() const
{
    if (!current_)
        return std::nullopt;
    const qsizetype line = found_.line(current_->hit);
    const std::vector<ByteSpan> spans = spansOf(line);
    // The line may now hold fewer matches than when it was counted.
    if (current_->k >= qint64(spans.size()))
        return std::nullopt;
    return std::pair{line, spans[std::size_t(current_->k)]};
}

std::vector<ByteSpan> TextSearch::spansOf(qsizetype line) const
{
    std::vector<ByteSpan> spans;
    if (view_ && line < view_->source().lineCount()) {
        const LineView view = view_->source().line(line);
        matcher_.findAll(view.text, view.utf8, &spans);
    }
    return spans;
}

// Lines from `from` on are new or have changed: what was found in them goes, and they
// are looked at again. A current match among them is sought again where it was.
void TextSearch::linesReplaced(qsizetype from)
{
    if (!active())
        return;
    // The first row to be dropped; rows before it keep their numbers, and so does a current match
    // in one of them.
    const qsizetype kept = found_.rowAtOrAfter(from);
    if (current_ && current_->hit >= kept) {
        if (from > 0 && !wish_) {
            const qsizetype line = found_.line(current_->hit);
            const std::vector<ByteSpan> spans = spansOf(line);
            wish_ =
                Wish{line,
                     current_->k < qint64(spans.size()) ? spans[std::size_t(current_->k)].from : 0};
        }
        current_.reset();
    }
    // Lines appended after the last found one drop no rows, so the generation stays.
    if (kept < found_.size())
        ++generation_;
    found_.dropFrom(from);
    // The answers are kept by line number and may no longer fit the text.
    ahead_.clear();
    slices_.start();
    emit changed();
}

void TextSearch::slice()
{
    if (!active() || !view_)
        return;
    TextSource& source = view_->source();
    // Rows from this index on are the ones this slice adds.
    const qsizetype before = found_.size();
    found_.lookThrough(source, matcher_, sliceMs_);
    const bool more = found_.lookedTo() < source.lineCount();
    // From here on lineMarkOf answers from found_ alone.
    if (!more)
        ahead_.clear();
    settleWish();
    if (more)
        slices_.start();
    // Painted again only when what was found may be in view: while a long text is
    // counted, most of it is not.
    if (found_.size() != before)
        view_->marksChanged(found_.line(before), found_.line(found_.size() - 1));
    emit changed();
}

// A wished-for place becomes the current match once the lines up to it are looked at.
void TextSearch::settleWish()
{
    if (!wish_)
        return;
    const Wish wish = *wish_;
    for (qsizetype row = found_.rowAtOrAfter(wish.line); row < found_.size(); ++row) {
        const qsizetype line = found_.line(row);
        if (line > wish.line) {
            wish_.reset();
            makeCurrent(row, 0);
            return;
        }
        // The line has not been looked at yet, so the wish stays for a later slice.
        if (found_.lookedTo() <= line)
            return;
        const std::vector<ByteSpan> spans = spansOf(line);
        for (std::size_t k = 0; k < spans.size(); ++k) {
            if (spans[k].from >= wish.byte) {
                // Cleared before makeCurrent, whose signal may lead back into this object.
                wish_.reset();
                makeCurrent(row, qint64(k));
                return;
            }
        }
    }
    if (counting())
        return; // the next match may still come
    wish_.reset();
    if (!found_.empty())
        makeCurrent(0, 0); // none after the place: from the top
}

void TextSearch::makeCurrent(qsizetype hit, qint64 k)
{
    // Set before the display is called, so that marks painted from here on show the new match.
    current_ = Current{hit, k};
    if (view_) {
        const qsizetype line = found_.line(hit);
        const std::vector<ByteSpan> spans = spansOf(line);
        if (k < qint64(spans.size())) {
            const ByteSpan span = spans[std::size_t(k)];
            view_->ensureVisible(line, span.from, span.to);
            // The caret goes along: a screen reader reads the line found.
            view_->setCaret(line, look_ == Look::Lines ? 0 : span.from);
        }
        view_->marksChanged();
    }
    emit changed();
}

void TextSearch::next()
{
    if (!active() || !view_)
        return;
    if (!current_) {
        wish_ = Wish{view_->firstVisibleLine(), 0};
        settleWish();
        return;
    }
    const Current c = *current_;
    // Tries the rest of the line first, then the next found line. At the end of what is found it
    // waits if lines remain, with the old match still current, and wraps only when the count is
    // complete.
    if (c.k + 1 < found_.matchesIn(c.hit)) {
        makeCurrent(c.hit, c.k + 1);
    } else if (c.hit + 1 < found_.size()) {
        makeCurrent(c.hit + 1, 0);
    } else if (counting()) {
        wish_ = Wish{found_.line(c.hit) + 1, 0}; // not found yet
    } else {
        makeCurrent(0, 0);
    }
}

void TextSearch::previous()
{
    if (!active() || !view_ || found_.empty())
        return;
    // A step still waiting would otherwise move the current match again once its line is reached.
    wish_.reset();
    const auto last = [this](qsizetype hit) { makeCurrent(hit, found_.matchesIn(hit) - 1); };
    if (!current_) {
        const qsizetype row = found_.rowAtOrAfter(view_->firstVisibleLine());
        last(row > 0 ? row - 1 : found_.size() - 1);
        return;
    }
    const Current c = *current_;
    if (c.k > 0)
        makeCurrent(c.hit, c.k - 1);
    else
        last(c.hit > 0 ? c.hit - 1 : found_.size() - 1);
}

void TextSearch::nextLine()
{
    if (!active() || !view_)
        return;
    if (!current_) {
        wish_ = Wish{view_->firstVisibleLine(), 0};
        settleWish();
        return;
    }
    const Current c = *current_;
    // Moves by row whatever k is, so further matches in the same line are passed over.
    if (c.hit + 1 < found_.size())
        makeCurrent(c.hit + 1, 0);
    else if (counting())
        wish_ = Wish{found_.line(c.hit) + 1, 0}; // not found yet
    else
        makeCurrent(0, 0);
}

void TextSearch::previousLine()
{
    if (!active() || !view_ || found_.empty())
        return;
    wish_.reset();
    if (!current_) {
        const qsizetype row = found_.rowAtOrAfter(view_->firstVisibleLine());
        makeCurrent(row > 0 ? row - 1 : found_.size() - 1, 0);
        return;
    }
    const qsizetype hit = current_->hit;
    makeCurrent(hit > 0 ? hit - 1 : found_.size() - 1, 0);
}

void TextSearch::goTo(qsizetype line, qsizetype byte)
{
    if (!active())
        return;
    current_.reset();
    wish_ = Wish{line, byte};
    // Settled at once if the place has been looked at; if not, slice() tries again.
    settleWish();
    emit changed();
}

LineMark TextSearch::lineMarkOf(qsizetype line, const LineView& view)
{
    if (look_ != Look::Lines || !active())
        return LineMark::None;
    bool found = false;
    // Below lookedTo() a line missing from found_ is known to hold no match.
    if (line < found_.lookedTo()) {
        found = found_.rowOf(line) >= 0;
    } else {
        // Not reached by the count yet (a huge text, its end shown first): looked at once.
        auto it = ahead_.find(line);
        if (it == ahead_.end()) {
            // Bounds the memory while someone scrolls far ahead of the count; a dropped answer is
            // simply worked out again.
            if (ahead_.size() > 4096)
                ahead_.clear();
            it = ahead_.emplace(line, matcher_.matches(view.text, view.utf8)).first;
        }
        found = it->second;
    }
    if (!found)
        return LineMark::None;
    return current_ && found_.line(current_->hit) == line ? LineMark::Current : LineMark::Marked;
}

void TextSearch::marksOf(qsizetype line, const LineView& view, std::vector<TextMark>& out)
{
    if (!active() || look_ != Look::Text)
        return;
    const qsizetype index = found_.rowOf(line);
    // Lines without a found match, or not reached yet, cost only this lookup; slice() has the
    // display repaint when new ones come in.
    if (index < 0)
        return;
    std::vector<ByteSpan> spans;
    matcher_.findAll(view.text, view.utf8, &spans);
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const bool isCurrent = current_ && current_->hit == index && current_->k == qint64(k);
        out.push_back({std::uint32_t(spans[k].from), std::uint32_t(spans[k].to), isCurrent});
    }
}

} // namespace quvix
