// Go to: what the user types, a line's time stamp, and the line of a time found by
// position in the log.

#include "LogTimeSearch.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using quvix::GoToRequest;
using quvix::TimeFound;

namespace {

constexpr int at(int hours, int minutes, int seconds = 0)
{
    return hours * 3600 + minutes * 60 + seconds;
}

} // namespace

TEST(GoTo, WhatTheUserTypes)
{
    using Kind = GoToRequest::Kind;
    const struct
    {
        const char* typed;
        std::optional<Kind> kind;
        qint64 line;
        int seconds;
    } cases[] = {
        {"1", Kind::Line, 1, 0},
        {" 1234 ", Kind::Line, 1234, 0},
        {"14:30", Kind::Time, 0, at(14, 30)},
        {"14:30:05", Kind::Time, 0, at(14, 30, 5)},
        {"9:05", Kind::Time, 0, at(9, 5)},
        {"00:00", Kind::Time, 0, 0},
        {"23:59:59", Kind::Time, 0, at(23, 59, 59)},
        {"0", std::nullopt, 0, 0},
        {"-3", std::nullopt, 0, 0},
        {"+3", std::nullopt, 0, 0},
        {"", std::nullopt, 0, 0},
        {"  ", std::nullopt, 0, 0},
        {"24:00", std::nullopt, 0, 0},
        {"14:60", std::nullopt, 0, 0},
        {"14:3", std::nullopt, 0, 0},
        {"14:30:5", std::nullopt, 0, 0},
        {"14:30:60", std::nullopt, 0, 0},
        {"14:30x", std::nullopt, 0, 0},
        {"1,000", std::nullopt, 0, 0},
        {"99999999999999999999999", std::nullopt, 0, 0},
        {"line 4", std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        const std::optional<GoToRequest> request = quvix::parseGoTo(QString::fromLatin1(c.typed));
        ASSERT_EQ(request.has_value(), c.kind.has_value()) << c.typed;
        if (!request)
            continue;
        EXPECT_EQ(request->kind, *c.kind) << c.typed;
        EXPECT_EQ(request->line, c.line) << c.typed;
        EXPECT_EQ(request->seconds, c.seconds) << c.typed;
    }
}

TEST(GoTo, StampsAtTheStartOfALine)
{
    const struct
    {
        const char* line;
        std::optional<int> seconds;
    } cases[] = {
        {"[14:30] <alice> hi", at(14, 30)},
        {"[14:30:05] <alice> hi", at(14, 30, 5)},
        {"[2026-12-18 14:30:05] * alice waves", at(14, 30, 5)},
        {"[Fri 9:05] x", at(9, 5)},
        {"[00:00] midnight", 0},
        {"14:30 no brackets", std::nullopt},
        {" [14:30] a blank first", std::nullopt},
        {"[x] 14:30 after the stamp", std::nullopt},
        {"[123:45] too many digits", std::nullopt},
        {"[25:00] no such hour", std::nullopt},
        {"[14:3] short", std::nullopt},
        {"[14:30", at(14, 30)}, // cut where the caller stopped reading
        {"", std::nullopt},
        {"\x03"
         "4[14:30] a colour first",
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quvix::stampSeconds(QByteArrayView(c.line)), c.seconds) << c.line;
}

namespace {

// A log as its lines' stamps (nothing: no stamp), counting the stamps read.
struct Stamps
{
    std::vector<std::optional<int>> lines;
    mutable int reads = 0;

    TimeFound find(int seconds) const
    {
        return quvix::findTime(qsizetype(lines.size()), seconds, [this](qsizetype line) {
            ++reads;
            EXPECT_GE(line, 0);
            EXPECT_LT(line, qsizetype(lines.size()));
            return lines[std::size_t(line)];
        });
    }
};

constexpr std::nullopt_t none = std::nullopt;

} // namespace

TEST(GoTo, TheFirstLineFromTheTopAtOrAfterTheTime)
{
    using Result = TimeFound::Result;
    const struct
    {
        const char* what;
        std::vector<std::optional<int>> stamps;
        int time;
        Result result;
        qsizetype line;
    } cases[] = {
        {"in order", {at(10, 0), at(10, 5), at(10, 10)}, at(10, 5), Result::Found, 1},
        {"between two", {at(10, 0), at(10, 5), at(10, 10)}, at(10, 3), Result::Found, 1},
        {"before the first", {at(10, 0), at(10, 5)}, at(9, 0), Result::Found, 0},
        {"the last", {at(10, 0), at(10, 5)}, at(10, 5), Result::Found, 1},
        {"past the last", {at(10, 0), at(10, 5)}, at(10, 6), Result::NoneAtOrAfter, -1},
        {"seconds", {at(10, 0, 1), at(10, 0, 30), at(10, 0, 59)}, at(10, 0, 2), Result::Found, 1},
        {"the first of equal stamps",
         {at(10, 0), at(10, 5), at(10, 5), at(10, 5), at(10, 10)},
         at(10, 5),
         Result::Found,
         1},
        {"lines without stamps passed over",
         {none, at(10, 0), none, none, at(10, 5), none},
         at(10, 1),
         Result::Found,
         4},
        {"no stamp after the last", {none, at(10, 0), none}, at(10, 1), Result::NoneAtOrAfter, -1},
        {"no stamps at all", {none, none, none}, at(10, 0), Result::NoStamps, -1},
        {"an empty log", {}, at(10, 0), Result::NoStamps, -1},
        // The clock back at midnight: a time of the day before is found before it ...
        {"midnight, the day before",
         {at(22, 0), at(23, 0), at(23, 30), at(0, 30), at(1, 0), at(2, 0)},
         at(22, 30),
         Result::Found,
         1},
        // ... and a time after midnight is at or after the first stamp from the top.
        {"midnight, after it",
         {at(22, 0), at(23, 0), at(0, 30), at(1, 0)},
         at(0, 45),
         Result::Found,
         0},
        {"midnight, past every stamp",
         {at(20, 0), at(21, 0), at(0, 30), at(1, 0)},
         at(21, 30),
         Result::NoneAtOrAfter,
         -1},
        // A clock put back an hour: the first time it read 02:15 or later wins.
        {"clock change",
         {at(1, 50), at(2, 10), at(2, 50), at(2, 5), at(2, 20), at(3, 10)},
         at(2, 15),
         Result::Found,
         2},
        {"after the clock change",
         {at(1, 50), at(2, 10), at(2, 50), at(2, 5), at(2, 20), at(3, 10)},
         at(3, 0),
         Result::Found,
         5},
    };
    for (const auto& c : cases) {
        const Stamps log{c.stamps};
        const TimeFound found = log.find(c.time);
        EXPECT_EQ(found.result, c.result) << c.what;
        EXPECT_EQ(found.line, c.line) << c.what;
    }
}

// A day's log of a million lines, the clock back at midnight after the first 900,000:
// every answer is the one a pass from the top gives, after a few hundred stamps read.
TEST(GoTo, ALongLogIsSearchedByPositionNotReadThrough)
{
    Stamps log;
    const int lines = 1'000'000;
    const int wrap = 900'000;
    for (int i = 0; i < lines; ++i) {
        if (i % 7 == 3)
            log.lines.push_back(none); // a line without a stamp now and then
        else if (i < wrap)
            log.lines.push_back(at(0, 0) + int(qint64(i) * 86'399 / wrap));
        else
            log.lines.push_back(int(qint64(i - wrap) * 3'600 / (lines - wrap)));
    }
    const auto firstFromTheTop = [&](int time) {
        for (std::size_t i = 0; i < log.lines.size(); ++i)
            if (log.lines[i] && *log.lines[i] >= time)
                return qsizetype(i);
        return qsizetype(-1);
    };
    for (const int time : {0, 1, at(0, 30), at(9, 15, 7), at(14, 30), at(23, 59, 58)}) {
        log.reads = 0;
        const TimeFound found = log.find(time);
        EXPECT_EQ(found.result, TimeFound::Result::Found) << time;
        EXPECT_EQ(found.line, firstFromTheTop(time)) << time;
        EXPECT_LT(log.reads, 1000) << time;
    }
    // Later than any stamp (the first stretch ends at 23:59:58).
    log.reads = 0;
    EXPECT_EQ(log.find(at(23, 59, 59)).result, TimeFound::Result::NoneAtOrAfter);
    EXPECT_LT(log.reads, 1000);
}
