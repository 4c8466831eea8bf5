#include "LogTimeSearch.h"

#include <QString>

#include <algorithm>

namespace quvix {

namespace {

// Reads the digits at text[at..], at most maxDigits; -1 when there are none.
int number(QByteArrayView text, qsizetype& at, int maxDigits)
{
    int value = 0;
    int digits = 0;
    while (at < text.size() && digits < maxDigits && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    return digits == 0 ? -1 : value;
}

// h:mm or h:mm:ss at text[at..] (and nothing but its end or a non-digit after it).
std::optional<int> timeAt(QByteArrayView text, qsizetype at, bool wholeText)
{
    const int hours = number(text, at, 2);
    if (hours < 0 || hours > 23 || at >= text.size() || text[at] != ':')
        return std::nullopt;
    ++at;
    const qsizetype minuteStart = at;
    const int minutes = number(text, at, 2);
    if (minutes < 0 || minutes > 59 || at - minuteStart != 2)
        return std::nullopt;
    int seconds = 0;
    if (at < text.size() && text[at] == ':') {
        ++at;
        const qsizetype secondStart = at;
        seconds = number(text, at, 2);
        if (seconds < 0 || seconds > 59 || at - secondStart != 2)
            return std::nullopt;
    }
    if (wholeText ? at != text.size() : (at < text.size() && text[at] >= '0' && text[at] <= '9'))
        return std::nullopt;
    return hours * 3600 + minutes * 60 + seconds;
}

} // namespace

std::optional<GoToRequest> parseGoTo(QStringView text)
{
    const QByteArray typed = text.trimmed().toLatin1();
    if (typed.isEmpty())
        return std::nullopt;
    if (typed.contains(':')) {
        const std::optional<int> seconds = timeAt(typed, 0, true);
        if (!seconds)
            return std::nullopt;
        return GoToRequest{GoToRequest::Kind::Time, 0, *seconds};
    }
    bool ok = false;
    const qint64 line = typed.toLongLong(&ok);
    if (!ok || line < 1 || typed.front() < '0' || typed.front() > '9')
        return std::nullopt;
    return GoToRequest{GoToRequest::Kind::Line, line, 0};
}

std::optional<int> stampSeconds(QByteArrayView lineStart)
{
    if (lineStart.isEmpty() || lineStart[0] != '[')
        return std::nullopt;
    for (qsizetype at = 1; at < lineStart.size() && lineStart[at] != ']'; ++at) {
        const bool startsNumber = lineStart[at] >= '0' && lineStart[at] <= '9' &&
                                  (lineStart[at - 1] < '0' || lineStart[at - 1] > '9');
        if (!startsNumber)
            continue;
        if (const std::optional<int> seconds = timeAt(lineStart, at, false))
            return seconds;
    }
    return std::nullopt;
}

namespace {

// The search over one log: its lines' stamps read as they are needed.
class TimeSearch
{
public:
    TimeSearch(qsizetype count, int seconds, const StampOf& stampOf)
        : count_(count), target_(seconds), stampOf_(stampOf)
    {
    }

    TimeFound run();

private:
    struct Stamped
    {
        qsizetype line = -1;
        int seconds = 0;
        bool found() const { return line >= 0; }
    };
    // The first stamped line in [from, end), and the last in [begin, before).
    Stamped next(qsizetype from, qsizetype end) const;
    Stamped previous(qsizetype before, qsizetype begin) const;
    // The first stamped line in [low, high) at or after the time, the stamps taken to
    // ascend there (the stamped line before high reaches it).
    qsizetype crossing(qsizetype low, qsizetype high) const;
    // The first stamped line in (low, high] whose stamp is earlier than `than`.
    Stamped jumpBack(qsizetype low, qsizetype high, int than) const;

    // Lines looked at before the one found, should the stamps there be out of order.
    static constexpr qsizetype Near = 256;

    qsizetype count_;
    int target_;
    const StampOf& stampOf_;
};

TimeSearch::Stamped TimeSearch::next(qsizetype from, qsizetype end) const
{
    for (qsizetype line = from; line < end; ++line)
        if (const std::optional<int> seconds = stampOf_(line))
            return {line, *seconds};
    return {};
}

TimeSearch::Stamped TimeSearch::previous(qsizetype before, qsizetype begin) const
{
    for (qsizetype line = before - 1; line >= begin; --line)
        if (const std::optional<int> seconds = stampOf_(line))
            return {line, *seconds};
    return {};
}

qsizetype TimeSearch::crossing(qsizetype low, qsizetype high) const
{
    qsizetype first = low;
    qsizetype last = high; // the answer lies in [first, last)
    while (first < last) {
        const qsizetype middle = first + (last - first) / 2;
        const Stamped at = next(middle, high);
        if (!at.found() || at.seconds >= target_) {
            last = middle;
        } else {
            first = at.line + 1;
        }
    }
    qsizetype found = next(first, high).line;
    // Stamps written a little out of order just before it: the first from the top wins.
    const qsizetype from = std::max(low, found - Near);
    for (qsizetype line = found - 1; line >= from; --line) {
        const std::optional<int> seconds = stampOf_(line);
        if (seconds && *seconds >= target_)
            found = line;
    }
    return found;
}

TimeSearch::Stamped TimeSearch::jumpBack(qsizetype low, qsizetype high, int than) const
{
    qsizetype first = low + 1;
    qsizetype last = high; // the first line whose next stamp is earlier lies in [first, last]
    while (first < last) {
        const qsizetype middle = first + (last - first) / 2;
        const Stamped at = next(middle, high + 1);
        if (at.seconds < than)
            last = middle;
        else
            first = at.line + 1;
    }
    return next(first, high + 1);
}

TimeFound TimeSearch::run()
{
    Stamped base = next(0, count_);
    if (!base.found())
        return {TimeFound::Result::NoStamps, -1};
    // Each turn: a stretch of ascending stamps from base.
    for (;;) {
        if (base.seconds >= target_)
            return {TimeFound::Result::Found, base.line};
        Stamped behind = base;
        for (qsizetype step = 1;; step *= 2) {
            const qsizetype probe = behind.line + step;
            Stamped ahead = probe < count_ ? next(probe, count_) : Stamped{};
            bool last = false;
            if (!ahead.found()) {
                ahead = previous(count_, behind.line + 1);
                last = true;
                if (!ahead.found())
                    return {TimeFound::Result::NoneAtOrAfter, -1};
            }
            if (ahead.seconds < behind.seconds) {
                // The clock went back between them: this stretch ends before the jump.
                const Stamped jump = jumpBack(behind.line, ahead.line, behind.seconds);
                const Stamped end = previous(jump.line, behind.line);
                if (end.seconds >= target_)
                    return {TimeFound::Result::Found, crossing(behind.line, jump.line)};
                base = jump;
                break;
            }
            if (ahead.seconds >= target_)
                return {TimeFound::Result::Found, crossing(behind.line, ahead.line + 1)};
            if (last)
                return {TimeFound::Result::NoneAtOrAfter, -1};
            behind = ahead;
        }
    }
}

} // namespace

TimeFound findTime(qsizetype lineCount, int seconds, const StampOf& stampOf)
{
    return TimeSearch(lineCount, seconds, stampOf).run();
}

} // namespace quvix
