#include "TextSearch.h"

#include "TextDisplay.h"
#include "TextSource.h"

#include <QElapsedTimer>

#include <algorithm>

namespace quvix {

TextSearch::TextSearch(TRichView& view, QObject* parent, Look look) : QObject(parent), view_(&view), look_(look)
{
    slices_.setSingleShot(true);
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &TextSearch::slice);
    connect(&view, &TRichView::linesReplaced, this, &TextSearch::linesReplaced);
}

TextSearch::~TextSearch()
{
    if (view_)
        view_->removeMarks(this);
}

void TextSearch::setQuery(const TextQuery& query)
{
    if (active() && query == matcher_.query())
        return;
    matcher_ = TextMatcher(query);
    hits_.clear();
    ahead_.clear();
    ++generation_;
    total_ = 0;
    looked_ = 0;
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
    return active() && view_ && looked_ < view_->source().lineCount();
}

qint64 TextSearch::current() const
{
    return current_ ? hits_[current_->hit].before + current_->k + 1 : 0;
}

std::optional<std::pair<qsizetype, ByteSpan>> TextSearch::currentMatch() const
{
    if (!current_)
        return std::nullopt;
    const qsizetype line = hits_[current_->hit].line;
    const std::vector<ByteSpan> spans = spansOf(line);
    if (current_->k >= qint64(spans.size()))
        return std::nullopt;
    return std::pair{line, spans[std::size_t(current_->k)]};
}

qint64 TextSearch::matchesIn(std::size_t hit) const
{
    return (hit + 1 < hits_.size() ? hits_[hit + 1].before : total_) - hits_[hit].before;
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
    const auto first = std::lower_bound(hits_.begin(), hits_.end(), from,
                                        [](const Hit& hit, qsizetype line) { return hit.line < line; });
    const auto kept = std::size_t(first - hits_.begin());
    if (current_ && current_->hit >= kept) {
        if (from > 0 && !wish_) {
            const qsizetype line = hits_[current_->hit].line;
            const std::vector<ByteSpan> spans = spansOf(line);
            wish_ = Wish{line, current_->k < qint64(spans.size()) ? spans[std::size_t(current_->k)].from : 0};
        }
        current_.reset();
    }
    if (first != hits_.end()) {
        total_ = first->before;
        ++generation_;
    }
    hits_.erase(first, hits_.end());
    ahead_.clear();
    looked_ = std::min(looked_, from);
    slices_.start();
    emit changed();
}

void TextSearch::slice()
{
    if (!active() || !view_)
        return;
    QElapsedTimer clock;
    clock.start();
    TextSource& source = view_->source();
    const qsizetype lines = source.lineCount();
    const std::size_t before = hits_.size();
    std::vector<std::uint64_t> lengths;
    while (looked_ < lines) {
        // A chunk of about a megabyte of lines, looked through as one text: only the
        // lines that may hold a match are looked at one by one.
        qsizetype count = std::min<qsizetype>(ChunkLines, lines - looked_);
        lengths.resize(std::size_t(count));
        source.lengthBounds(looked_, count, lengths.data());
        std::uint64_t bytes = 0;
        for (qsizetype k = 0; k < count; ++k) {
            bytes += lengths[std::size_t(k)] + 1;
            if (bytes >= ChunkBytes) {
                count = k + 1;
                break;
            }
        }
        source.shownText(looked_, count, text_, utf8_);
        qsizetype line = looked_;
        const char* lineStart = text_.data();
        matcher_.candidateLines(text_, [&](const char* first, const char* last) {
            line += countByte(lineStart, first, '\n');
            lineStart = first;
            const auto k = std::size_t(line - looked_);
            if (k >= utf8_.size())
                return;
            if (const qsizetype found = matcher_.findAll(QByteArrayView(first, last - first), utf8_[k])) {
                hits_.push_back({line, total_});
                total_ += found;
            }
        });
        looked_ += count;
        if (clock.elapsed() >= SliceMs)
            break;
    }
    if (looked_ >= lines)
        ahead_.clear();
    settleWish();
    if (looked_ < lines)
        slices_.start();
    // Painted again only when what was found may be in view: while a long text is
    // counted, most of it is not.
    if (hits_.size() != before)
        view_->marksChanged(hits_[before].line, hits_.back().line);
    emit changed();
}

// A wished-for place becomes the current match once the lines up to it are looked at.
void TextSearch::settleWish()
{
    if (!wish_)
        return;
    const Wish wish = *wish_;
    auto it = std::lower_bound(hits_.begin(), hits_.end(), wish.line,
                               [](const Hit& hit, qsizetype line) { return hit.line < line; });
    for (; it != hits_.end(); ++it) {
        const auto index = std::size_t(it - hits_.begin());
        if (it->line > wish.line) {
            wish_.reset();
            makeCurrent(index, 0);
            return;
        }
        if (looked_ <= it->line)
            return;
        const std::vector<ByteSpan> spans = spansOf(it->line);
        for (std::size_t k = 0; k < spans.size(); ++k) {
            if (spans[k].from >= wish.byte) {
                wish_.reset();
                makeCurrent(index, qint64(k));
                return;
            }
        }
    }
    if (counting())
        return; // the next match may still come
    wish_.reset();
    if (!hits_.empty())
        makeCurrent(0, 0); // none after the place: from the top
}

void TextSearch::makeCurrent(std::size_t hit, qint64 k)
{
    current_ = Current{hit, k};
    if (view_) {
        const std::vector<ByteSpan> spans = spansOf(hits_[hit].line);
        if (k < qint64(spans.size())) {
            const ByteSpan span = spans[std::size_t(k)];
            view_->ensureVisible(hits_[hit].line, span.from, span.to);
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
    if (c.k + 1 < matchesIn(c.hit)) {
        makeCurrent(c.hit, c.k + 1);
    } else if (c.hit + 1 < hits_.size()) {
        makeCurrent(c.hit + 1, 0);
    } else if (counting()) {
        wish_ = Wish{hits_[c.hit].line + 1, 0}; // not found yet
    } else {
        makeCurrent(0, 0);
    }
}

void TextSearch::previous()
{
    if (!active() || !view_ || hits_.empty())
        return;
    wish_.reset();
    const auto last = [this](std::size_t hit) { makeCurrent(hit, matchesIn(hit) - 1); };
    if (!current_) {
        const qsizetype top = view_->firstVisibleLine();
        const auto it = std::lower_bound(hits_.begin(), hits_.end(), top,
                                         [](const Hit& hit, qsizetype line) { return hit.line < line; });
        last(it != hits_.begin() ? std::size_t(it - hits_.begin()) - 1 : hits_.size() - 1);
        return;
    }
    const Current c = *current_;
    if (c.k > 0)
        makeCurrent(c.hit, c.k - 1);
    else
        last(c.hit > 0 ? c.hit - 1 : hits_.size() - 1);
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
    if (c.hit + 1 < hits_.size())
        makeCurrent(c.hit + 1, 0);
    else if (counting())
        wish_ = Wish{hits_[c.hit].line + 1, 0}; // not found yet
    else
        makeCurrent(0, 0);
}

void TextSearch::previousLine()
{
    if (!active() || !view_ || hits_.empty())
        return;
    wish_.reset();
    if (!current_) {
        const qsizetype top = view_->firstVisibleLine();
        const auto it = std::lower_bound(hits_.begin(), hits_.end(), top,
                                         [](const Hit& hit, qsizetype line) { return hit.line < line; });
        makeCurrent(it != hits_.begin() ? std::size_t(it - hits_.begin()) - 1 : hits_.size() - 1, 0);
        return;
    }
    const std::size_t hit = current_->hit;
    makeCurrent(hit > 0 ? hit - 1 : hits_.size() - 1, 0);
}

void TextSearch::goTo(qsizetype line, qsizetype byte)
{
    if (!active())
        return;
    current_.reset();
    wish_ = Wish{line, byte};
    settleWish();
    emit changed();
}

LineMark TextSearch::lineMarkOf(qsizetype line, const LineView& view)
{
    if (look_ != Look::Lines || !active())
        return LineMark::None;
    bool found = false;
    if (line < looked_) {
        const auto it = std::lower_bound(hits_.begin(), hits_.end(), line,
                                         [](const Hit& hit, qsizetype l) { return hit.line < l; });
        found = it != hits_.end() && it->line == line;
    } else {
        // Not reached by the count yet (a huge text, its end shown first): looked at once.
        auto it = ahead_.find(line);
        if (it == ahead_.end()) {
            if (ahead_.size() > 4096)
                ahead_.clear();
            it = ahead_.emplace(line, matcher_.matches(view.text, view.utf8)).first;
        }
        found = it->second;
    }
    if (!found)
        return LineMark::None;
    return current_ && hits_[current_->hit].line == line ? LineMark::Current : LineMark::Marked;
}

void TextSearch::marksOf(qsizetype line, const LineView& view, std::vector<TextMark>& out)
{
    if (!active() || look_ != Look::Text)
        return;
    const auto it = std::lower_bound(hits_.begin(), hits_.end(), line,
                                     [](const Hit& hit, qsizetype l) { return hit.line < l; });
    if (it == hits_.end() || it->line != line)
        return;
    const auto index = std::size_t(it - hits_.begin());
    std::vector<ByteSpan> spans;
    matcher_.findAll(view.text, view.utf8, &spans);
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const bool isCurrent = current_ && current_->hit == index && current_->k == qint64(k);
        out.push_back({std::uint32_t(spans[k].from), std::uint32_t(spans[k].to), isCurrent});
    }
}

} // namespace quvix
