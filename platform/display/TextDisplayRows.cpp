// TRichView: the rows of the lines. Small text keeps every line's rows (estimated from
// its length until laid out); the row breaks of the lines painted or hit are cached.

#include "TextDisplayState.h"

namespace quvix {

using layout::Fixed;

// Gives small text a row count for each line, at first from its length and later from real
// wrapping. estimate also tells whether its count is certain; addRows stores both, and breaksOf,
// layOut and layOutAll replace the guesses. Large text leaves the row table empty and relies on
// breaksOf, whose cache serves both modes.
std::pair<std::uint32_t, bool> TRichView::Impl::estimate(std::uint64_t length) const
{
    const Fixed width = avail();
    // Even if all bytes were of the widest kind the line would fit, so one row is certain.
    if (Fixed(length) * styles.widestPerByte <= width)
        return {1, true};
    // With a width of 1000 and an average of 10 per byte, 250 bytes give 2 more rows, so 3 in all,
    // marked as a guess.
    const std::uint64_t more = std::uint64_t(
        (Fixed(std::min<std::uint64_t>(length, 1ull << 40)) * styles.averagePerByte) / width);
    return {std::uint32_t(std::min<std::uint64_t>(1 + more, UINT32_MAX)), false};
}

void TRichView::Impl::addRows(std::size_t to)
{
    std::vector<std::uint64_t> lengths;
    // Lengths are fetched in batches of up to 4096 to keep the buffer small; large text skips the
    // loop but still takes the new line count below.
    for (std::size_t from = rows.lineCount(); !large && from < to;) {
        const std::size_t n = std::min<std::size_t>(to - from, 4096);
        lengths.resize(n);
        source->lengthBounds(qsizetype(from), qsizetype(n), lengths.data());
        for (const std::uint64_t length : lengths) {
            const auto [count, known] = estimate(length);
            rows.append(count, known);
        }
        from += n;
    }
    lines = to;
    endKnown = false;
}

void TRichView::Impl::chooseMode()
{
    const bool nowLarge = source->contentBytes() > LayOutAtOnce;
    if (nowLarge == large)
        return;
    // Set before addRows, which reads it to decide whether to fill the table.
    large = nowLarge;
    rows.clear();
    addRows(lines);
}

void TRichView::Impl::restartLayout()
{
    breakCache.clear();
    cachedRows = 0;
    rows.clear();
    addRows(lines);
}

const std::vector<std::uint32_t>& TRichView::Impl::breaksOf(std::size_t line)
{
    auto it = breakCache.find(line);
    if (it != breakCache.end()) {
        it->second.used = paintCount;
        return it->second.starts;
    }
    if (cachedRows > 4'000'000 || breakCache.size() > 4096) {
        for (auto old = breakCache.begin(); old != breakCache.end();) {
            // Entries used in the current paint stay, so the cache may pass its limits while one
            // paint needs them.
            if (old->second.used == paintCount) {
                ++old;
            } else {
                cachedRows -= old->second.starts.size();
                old = breakCache.erase(old);
            }
        }
    }
    std::vector<std::uint32_t> starts;
    layout::wrapLine(source->line(qsizetype(line)), styles, avail(), &starts);
    // In large text the table has no lines, so this is skipped; otherwise the exact count replaces
    // a guess.
    if (line < rows.lineCount() && (!rows.known(line) || rows.rows(line) != starts.size()))
        rows.set(line, std::uint32_t(starts.size()), true);
    // The size is read before starts is moved into the cache.
    cachedRows += starts.size();
    return breakCache.emplace(line, CachedBreaks{std::move(starts), paintCount})
        .first->second.starts;
}

void TRichView::Impl::layOut(std::size_t line)
{
    if (rows.known(line))
        return;
    // Counts the rows without storing their breaks, so laying out a whole text does not fill the
    // cache.
    const auto n = layout::countRows(source->line(qsizetype(line)), styles, avail());
    rows.set(line, std::uint32_t(n), true);
}

void TRichView::Impl::layOutAll()
{
    std::vector<std::uint64_t> lengths;
    for (std::size_t line = rows.nextUnknown(0); line < rows.lineCount();
         line = rows.nextUnknown(line)) {
        const std::size_t n = std::min<std::size_t>(rows.lineCount() - line, 256);
        lengths.resize(n);
        source->lengthBounds(qsizetype(line), qsizetype(n), lengths.data());
        for (std::size_t k = 0; k < n; ++k) {
            // A batch starts at an unknown line but may hold known ones, whose counts are kept.
            if (rows.known(line + k))
                continue;
            const auto [count, certain] = estimate(lengths[k]);
            if (certain)
                rows.set(line + k, count, true);
            else
                layOut(line + k);
        }
        line += n;
    }
}

} // namespace quvix
