#pragma once

// Go to: what the user asks for (a line number or a time of day), a log line's time
// stamp, and the line of a time found by position in the log rather than by reading it
// all: the stamps of a log ascend, but for where the clock jumps back (midnight, a clock
// change), so a gallop from the top over the stamps finds each stretch of ascending
// stamps and a bisection finds the time in the first stretch that reaches it. Only a
// few dozen lines are read, however long the log.

#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace quvix {

struct GoToRequest
{
    enum class Kind
    {
        Line, // line counts from 1
        Time, // seconds since midnight
    };
    Kind kind = Kind::Line;
    qint64 line = 0;
    int seconds = 0;
};

// "1234" (a line number, from 1), "14:30" or "14:30:05" (a time of day, hours 0 to 23);
// blanks around it allowed. Nothing for anything else.
std::optional<GoToRequest> parseGoTo(QStringView text);

// The time of day of a log line's stamp, in seconds since midnight: the first h:mm or
// h:mm:ss inside the "[...]" the line begins with ("[14:30]", "[14:30:05]",
// "[2026-12-18 14:30:05]"). Nothing when the line begins with no such stamp.
std::optional<int> stampSeconds(QByteArrayView lineStart);
// So many bytes of a line's start hold any stamp stampSeconds reads.
constexpr qsizetype StampBytes = 48;

// The stamp of a line of the log (nothing: the line has none).
using StampOf = std::function<std::optional<int>(qsizetype line)>;

struct TimeFound
{
    enum class Result
    {
        Found,
        NoneAtOrAfter, // every stamp is earlier
        NoStamps,      // no line has a stamp
    };
    Result result = Result::NoStamps;
    qsizetype line = -1;
};

// The first line, from the top, whose stamp is at or after the time, among lines
// [0, lineCount). Lines without a stamp are passed over.
TimeFound findTime(qsizetype lineCount, int seconds, const StampOf& stampOf);

} // namespace quvix
