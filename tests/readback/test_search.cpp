// Finding a text in logs: the matcher's rules on single lines, the shown text made in one
// pass (against what the renderer shows), the search of a log file (against what the
// viewer's display shows, line by line), and of every log.

#include "AllLogsSearch.h"
#include "HighlightWords.h"
#include "LogExport.h"
#include "LogFile.h"
#include "LogFileSearch.h"
#include "LogFileSource.h"
#include "LogLines.h"
#include "RenderedUnit.h"
#include "ShownText.h"
#include "SystemText.h"
#include "TextDecoding.h"
#include "TextMatcher.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace quvix;

namespace quvix {
// How gtest prints a span.
std::ostream& operator<<(std::ostream& os, const ByteSpan& s)
{
    // A span is half-open: from is the first byte of the match and to is one past the last, so {4,
    // 9} prints as [4,9) and covers five bytes. gtest finds this operator through the namespace of
    // ByteSpan, which is why it stands in quvix and not in the unnamed namespace below.
    return os << '[' << s.from << ',' << s.to << ')';
}
} // namespace quvix

namespace {

using Spans = std::vector<ByteSpan>;

Spans findAll(const TextQuery& query, QByteArrayView line, bool utf8)
{
    // Spans count bytes of the line, not characters. findAll() also returns the number of matches,
    // which is dropped here because the size of the vector tells the same.
    Spans spans;
    TextMatcher(query).findAll(line, utf8, &spans);
    return spans;
}

// The lines candidateLines() visits in text.
std::vector<std::string> candidates(const TextMatcher& matcher, const std::string& text)
{
    std::vector<std::string> lines;
    // The callback gets the two ends of a line without its line feed, as pointers into text. They
    // are copied into strings, so the result can be compared after text is gone.
    matcher.candidateLines(
        text, [&](const char* first, const char* last) { lines.emplace_back(first, last); });
    return lines;
}

// Bytes from a small alphabet that holds everything the rules care about.
QByteArray randomLog(QRandomGenerator& random, int length)
{
    // Codes, digits and commas are separate pieces as well as ready-made codes, so chance can
    // build a code such as \x03 12 ,5 from three of them. No piece starts with a UTF-8
    // continuation byte, so a lone \xc3 or \xe9 stays invalid UTF-8 whatever follows it. A literal
    // is split after \x03 where a digit comes next, as a hex escape takes in every hex digit
    // behind it.
    static const std::vector<QByteArray> pieces = {
        "a",
        "b",
        "B",
        "ab",
        " ",
        "[",
        "]",
        "[12:00] ",
        "0",
        "1",
        "12",
        ",",
        ",5",
        "\x02",
        "\x03",
        "\x03"
        "4",
        "\x03"
        "12,3",
        "\x0f",
        "\x16",
        "\x1f",
        "\x13",
        "\t",
        "\x01",
        "\r",
        "\n",
        "\r\n",
        "\r\n",
        "\xc3\xa9",
        "\xe9",
        "caf\xc3\xa9",
        "CAF\xc3\x89",
        "caf\xe9",
        "\xe2\x84\xaa",
        "k",
        "K",
        "\xc3",
    };
    QByteArray bytes;
    // Whole pieces are added, so the result can be longer than asked: the longest piece has 8
    // bytes, and from 11 bytes with a length of 12 it can reach 19. Callers must not count on an
    // exact size.
    while (bytes.size() < length)
        bytes += pieces[random.bounded(int(pieces.size()))];
    return bytes;
}

} // namespace

TEST(Matcher, FindsTheTextAsTheLineReads)
{
    // The members of a query are, in order, the text, whether letter case counts, whether it is a
    // regular expression, and whether it is a list of words. Those left out are false.
    const TextQuery plain{QStringLiteral("hello")};
    const TextQuery exact{QStringLiteral("Hello"), true};
    const TextQuery cafe{QStringLiteral("CAF\u00c9")};
    const TextQuery cafeExact{QStringLiteral("caf\u00e9"), true};
    const TextQuery euro{QStringLiteral("\u20ac"), true};
    const TextQuery cyrillic{QStringLiteral("\u0436")};
    const TextQuery kelvin{QStringLiteral("k")};
    struct Case
    {
        const char* name;
        TextQuery query;
        QByteArray line;
        // True when the bytes of the line are to be read as UTF-8, false for Windows-1252. The
        // same bytes can match in one reading and not in the other.
        bool utf8;
        Spans spans;
    };
    // The width of a match follows the encoding: in "un caf\xc3\xa9 !" the last letter takes two
    // bytes and the span is 3 to 8, while in "un caf\xe9 !" it takes one and the span is 3 to 7.
    // The search goes on from the end of a match, so "aa" in "aaaaa" gives 0 to 2 and 2 to 4 and
    // leaves the fifth letter over.
    const std::vector<Case> cases = {
        {"plain", plain, "say hello there", true, {{4, 9}}},
        {"letter case ignored", plain, "HeLLo", true, {{0, 5}}},
        {"letter case kept", exact, "hello Hello", true, {{6, 11}}},
        {"no overlap", {QStringLiteral("aa")}, "aaaaa", true, {{0, 2}, {2, 4}}},
        {"ASCII in a Windows-1252 line", plain, "h\xe9 hello", false, {{3, 8}}},
        {"UTF-8 line", cafe, "un caf\xc3\xa9 !", true, {{3, 8}}},
        {"UTF-8 line in capitals", cafe, "CAF\xc3\x89", true, {{0, 5}}},
        {"Windows-1252 line", cafe, "un caf\xe9 !", false, {{3, 7}}},
        {"Windows-1252 capitals", cafe, "CAF\xc9", false, {{0, 4}}},
        {"exact, UTF-8", cafeExact, "caf\xc3\xa9 CAF\xc3\x89", true, {{0, 5}}},
        {"exact, Windows-1252", cafeExact, "caf\xe9", false, {{0, 4}}},
        {"UTF-8 bytes read as Windows-1252 are other letters", cafeExact, "caf\xc3\xa9", false, {}},
        {"Windows-1252 byte in a UTF-8 line is no match", cafeExact, "caf\xe9", true, {}},
        {"euro sign in Windows-1252", euro, "5\x80", false, {{1, 2}}},
        {"euro sign in UTF-8", euro, "5\xe2\x82\xac", true, {{1, 4}}},
        {"no Windows-1252 byte for it", cyrillic, "\xc6", false, {}},
        {"Cyrillic in UTF-8, capital", cyrillic, "\xd0\x96!", true, {{0, 2}}},
        {"Kelvin sign folds to k", kelvin, "5 \xe2\x84\xaa", true, {{2, 5}}},
        {"long s folds to s", {QStringLiteral("as")}, "A\xc5\xbf k", true, {{0, 3}}},
        {"no fold in Windows-1252", kelvin, "\xe2\x84\xaa", false, {}},
        {"regular expression",
         {QStringLiteral("h.l+o"), false, true},
         "HELLO hallo",
         true,
         {{0, 5}, {6, 11}}},
        {"regular expression, case kept",
         {QStringLiteral("h.l+o"), true, true},
         "HELLO hallo",
         true,
         {{6, 11}}},
        {"regular expression on Windows-1252",
         {QStringLiteral("caf."), false, true},
         "x caf\xe9",
         false,
         {{2, 6}}},
        {"empty matches do not count", {QStringLiteral("x*"), false, true}, "axxb", true, {{1, 3}}},
        {"anchored", {QStringLiteral("^a"), false, true}, "aa", true, {{0, 1}}},
        {"nothing", plain, "help", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findAll(c.query, c.line, c.utf8), c.spans);
        const TextMatcher matcher(c.query);
        // matches() gives a yes or no without spans and must agree with findAll() on every case,
        // also on those where nothing is found.
        EXPECT_EQ(matcher.matches(c.line, c.utf8), !c.spans.empty());
        // Among many lines, the line is a candidate whenever it holds a match (a
        // regular expression looks at every line).
        const std::string text = "zz\n" + c.line.toStdString() + "\nqq";
        // The line stands between two others, so the matcher has to find both of its ends by
        // itself. The neighbours "zz" and "qq" hold none of the literal texts searched for.
        const std::vector<std::string> visited = candidates(matcher, text);
        if (c.query.regex) {
            // The three are "zz", the line and "qq", as no line in the table holds a line feed of
            // its own.
            EXPECT_EQ(visited.size(), 3u);
        } else if (!c.spans.empty()) {
            // Exactly this line has to be visited, once and whole, and neither neighbour. Literal
            // texts without a match are not checked, since a candidate is only a line that may
            // match and a needless visit is allowed.
            EXPECT_EQ(visited, std::vector<std::string>{c.line.toStdString()});
        }
    }

    // The group is never closed, so the expression does not compile. The matcher can still be
    // built; it reports itself invalid and has a text for the user.
    const TextMatcher broken(TextQuery{QStringLiteral("(a"), false, true});
    EXPECT_FALSE(broken.isValid());
    EXPECT_FALSE(broken.errorString().isEmpty());
    EXPECT_FALSE(TextMatcher(TextQuery{}).isValid());
    // An invalid matcher may still be asked to search and finds nothing. An empty text must not
    // match at every place.
    EXPECT_EQ(findAll(TextQuery{}, "anything", true), Spans{});
}

// Highlight words: any of a list, each as a whole word, letter case aside.
TEST(Matcher, WordsAreFoundWholeWithLetterCaseAside)
{
    const TextQuery nick = highlightQuery({QStringLiteral("nick")});
    const TextQuery two = highlightQuery({QStringLiteral("nick"), QStringLiteral("release day")});
    // Both words have an end that is no word character. On such an end no boundary is asked for,
    // otherwise "c++" before a comma could not be found.
    const TextQuery edges = highlightQuery({QStringLiteral("[m]nick"), QStringLiteral("c++")});
    const TextQuery cafe = highlightQuery({QStringLiteral("caf\u00e9")});
    struct Case
    {
        const char* name;
        TextQuery query;
        QByteArray line;
        bool utf8;
        Spans spans;
    };
    // A match counts only if no letter, digit or underscore touches it, and what is a letter
    // depends on the encoding: \xe9 after "nick" is one in Windows-1252. In "nicknick nick" the
    // place at 0 has a letter behind it and the place at 4 has one before it, so only 9 to 13 is
    // left. In "x[m]nick" the x does not matter, because the word begins with a bracket.
    const std::vector<Case> cases = {
        {"alone", nick, "nick", true, {{0, 4}}},
        {"capital, before a colon", nick, "Nick: hi", true, {{0, 4}}},
        {"after an at sign, before a comma", nick, "<x> @nick, hi", true, {{5, 9}}},
        {"in brackets and quotes",
         nick,
         "(NICK) \"nick\" <nick>",
         true,
         {{1, 5}, {8, 12}, {15, 19}}},
        {"hyphen and full stop end a word", nick, "nick-away nick.", true, {{0, 4}, {10, 14}}},
        {"part of a longer word", nick, "nickname", true, {}},
        {"longer word before", nick, "mynick", true, {}},
        {"digit after", nick, "nick2", true, {}},
        {"underscore after", nick, "nick_", true, {}},
        {"letter beyond ASCII after", nick, "nick\xc3\xa9", true, {}},
        {"Windows-1252 letter after", nick, "nick\xe9", false, {}},
        {"a failed place hides no later one", nick, "nicknick nick", true, {{9, 13}}},
        {"any of the words", two, "Release Day for nick", true, {{0, 11}, {16, 20}}},
        {"a phrase whole", two, "release days", true, {}},
        {"edges that are no word characters",
         edges,
         "x[m]nick c++, [m]nicks",
         true,
         {{1, 8}, {9, 12}}},
        {"non-ASCII word in UTF-8", cafe, "au CAF\xc3\x89!", true, {{3, 8}}},
        {"non-ASCII word in Windows-1252", cafe, "au caf\xe9s", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findAll(c.query, c.line, c.utf8), c.spans);
        const TextMatcher matcher(c.query);
        EXPECT_TRUE(matcher.isValid());
        EXPECT_EQ(matcher.matches(c.line, c.utf8), !c.spans.empty());
        if (!c.spans.empty()) {
            // "nic" is the word short of its last letter. It must not be visited, so the filter
            // has to look at more than the first letters.
            const std::string text = "zz\nnic\n" + c.line.toStdString() + "\nqq";
            EXPECT_EQ(candidates(matcher, text), std::vector<std::string>{c.line.toStdString()});
        }
    }
    // No words: nothing to find.
    EXPECT_FALSE(TextMatcher(highlightQuery({})).isValid());
    // The text of a word list is split at commas and blanks around a word are dropped, so this one
    // holds no word at all and is as invalid as an empty text.
    EXPECT_FALSE(TextMatcher(TextQuery{QStringLiteral(" , ,"), false, false, true}).isValid());
}

TEST(HighlightWords, ParsedFromTheSettingsText)
{
    // Blanks around a word and empty entries go, blanks inside a phrase stay. Words that differ
    // only in letter case count as one and the first spelling is kept: "Nick" is dropped because
    // "nick" came before it.
    const struct
    {
        QString text;
        QStringList words;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("nick"), {QStringLiteral("nick")}},
        {QStringLiteral(" nick , other,,Nick, release day "),
         {QStringLiteral("nick"), QStringLiteral("other"), QStringLiteral("release day")}},
        {QStringLiteral(",,"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(parseHighlightWords(c.text), c.words);
    }
    // The separator is one that parseHighlightWords() splits and trims again, so joined words can
    // be parsed back.
    EXPECT_EQ(joinHighlightWords({QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("a, b"));
}

// The setting in a settings folder of the test's own, never the user's.
TEST(HighlightWords, KeptInTheUserSettings)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // The path holds for the whole process but reaches only QSettings objects made after the call,
    // so it has to be set before the first load or save.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    // Nothing is stored in the new folder yet, and a missing key has to read as an empty list.
    EXPECT_EQ(loadHighlightWords(), QStringList{});
    saveHighlightWords({QStringLiteral("nick"), QStringLiteral("other")});
    EXPECT_EQ(loadHighlightWords(), (QStringList{QStringLiteral("nick"), QStringLiteral("other")}));
#ifndef Q_OS_WIN
    // Outside Windows the file is named after the organisation and the application, so this also
    // pins both names. Changing either would lose the words users have stored.
    const QString file = config.filePath(QStringLiteral("Quvix/Readback.conf"));
    QFile conf(file);
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly)) << file.toStdString();
    // The file is read straight after saving, so the key has to be on disk by the time
    // saveHighlightWords() returns.
    EXPECT_TRUE(conf.readAll().contains("HighlightWords=")) << file.toStdString();
    conf.close();
    // Written by hand, with or without quotes.
    for (const QByteArray& line : {QByteArray("HighlightWords=alice, Bob ,alice\n"),
                                   QByteArray("HighlightWords=\"alice, Bob\"\n")}) {
        // QSettings reads a value with bare commas as a list of strings and a quoted one as a
        // single string. Loading has to accept both and give the same words, with the second
        // "alice" dropped.
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Keys that belong to no group stand under [General] in this format. Under another heading
        // the key would not be found.
        conf.write("[General]\n" + line);
        conf.close();
        EXPECT_EQ(loadHighlightWords(),
                  (QStringList{QStringLiteral("alice"), QStringLiteral("Bob")}))
            << line.data();
    }
#endif
    // Saving an empty list has to clear the words saved before, not leave them as they are.
    saveHighlightWords({});
    EXPECT_EQ(loadHighlightWords(), QStringList{});
}

// Every line that holds a match is a candidate, whatever the bytes; and a literal text
// finds the same in a line as decoding it and looking would.
TEST(Matcher, CandidatesHoldEveryMatchingLine)
{
    // The seed is fixed, so a failure comes back with the same lines on the next run.
    QRandomGenerator random(7);
    const std::vector<TextQuery> queries = {
        {QStringLiteral("ab")},
        {QStringLiteral("AB"), true},
        {QStringLiteral("caf\u00e9")},
        {QStringLiteral("caf\u00e9"), true},
        {QStringLiteral("k")},
        {QStringLiteral("\u00e9b")},
        {QStringLiteral("a.?b"), false, true},
    };
    for (const TextQuery& query : queries) {
        SCOPED_TRACE(query.text.toStdString());
        const TextMatcher matcher(query);
        std::string text;
        std::vector<std::string> lines;
        for (int i = 0; i < 400; ++i) {
            QByteArray line = randomLog(random, 12);
            // Line ends become blanks so that one random string stays one line. Otherwise the list
            // of lines and the joined text would no longer agree on where lines start.
            line.replace('\r', ' ').replace('\n', ' ');
            lines.push_back(line.toStdString());
            text += (i ? "\n" : "") + lines.back();
        }
        // Lines are compared by offset and not by content, since short random lines can well occur
        // twice.
        std::vector<qsizetype> visited; // where each visited line starts in text
        matcher.candidateLines(
            text, [&](const char* first, const char*) { visited.push_back(first - text.data()); });
        // Follows the start of each line in text: the length of the line plus one for the line
        // feed. A line of 12 bytes at offset 0 puts the next one at 13.
        qsizetype at = 0;
        for (const std::string& line : lines) {
            // The encoding is decided for each line by its own bytes, so UTF-8 and Windows-1252
            // lines stand mixed in one text.
            const bool utf8 = isUtf8Text(QByteArrayView(line));
            const qsizetype found = matcher.findAll(QByteArrayView(line), utf8);
            // QString::contains() is the yardstick for literal texts, as it folds letter case over
            // Unicode too. It would take the expression for plain text, so regular expressions are
            // left out.
            if (!query.regex) {
                const QString decoded = decodeAnsiText(QByteArrayView(line), utf8);
                EXPECT_EQ(found > 0,
                          decoded.contains(query.text, query.matchCase ? Qt::CaseSensitive
                                                                       : Qt::CaseInsensitive))
                    << QByteArray::fromStdString(line).toHex(' ').constData();
            }
            // Checked in one direction only: a line with a match that is not visited would be lost
            // to the search, while a visited line without one costs only time.
            if (found > 0) {
                EXPECT_NE(std::find(visited.begin(), visited.end(), at), visited.end())
                    << "not visited: " << QByteArray::fromStdString(line).toHex(' ').constData();
            }
            at += qsizetype(line.size()) + 1;
        }
    }
}

// Where bytes stop being valid UTF-8, as Qt tells valid from not.
// The raw filter passes the text with codes between its letters and rules out what no
// code can make it; each vector width finds the same places, at every offset of a block.
TEST(Matcher, RawCandidatesAreTheSameWithEveryVectorWidth)
{
    // Turns the pointers into offsets from the start of raw. The callback returns where to look
    // on, and p + 1 makes the filter report every place, also ones that overlap; a larger step
    // could hide a difference between two vector widths.
    const auto places = [](const TextMatcher& matcher, const QByteArray& raw) {
        std::vector<qsizetype> at;
        matcher.rawCandidates(raw.constData(), raw.constData() + raw.size(), [&](const char* p) {
            at.push_back(p - raw.constData());
            return p + 1;
        });
        return at;
    };
    const TextMatcher crash(TextQuery{QStringLiteral("Crash")});
    ASSERT_TRUE(crash.hasRawFilter());
    // The letters start at offset 2 with a colour code between r and A and a bold code between A
    // and s. The place reported is the first letter, not the code.
    EXPECT_EQ(places(crash, "a cr\x03"
                            "4,12A\x02sh b"),
              (std::vector<qsizetype>{2}));
    // Only "crashed" at 20 may pass. "crush" has a wrong letter, a CR ends the line between "cr"
    // and "ash" at 6, and a blank, which is no code, parts them at 13.
    EXPECT_EQ(places(crash, "crush cr\rash cr ash crashed"), (std::vector<qsizetype>{20}));
    // These queries have no raw filter: one that starts and ends with an accented letter, one of
    // digits and a comma, which colour codes are written with as well, and a regular expression.
    // places() is used only after hasRawFilter() has said yes.
    EXPECT_FALSE(TextMatcher(TextQuery{QStringLiteral("\u00e9t\u00e9")}).hasRawFilter());
    EXPECT_FALSE(TextMatcher(TextQuery{QStringLiteral("12,3")}).hasRawFilter());
    EXPECT_FALSE(TextMatcher(TextQuery{QStringLiteral("a"), false, true}).hasRawFilter());

    for (const TextQuery& query :
         {TextQuery{QStringLiteral("Crash")}, TextQuery{QStringLiteral("caf\u00e9"), true},
          TextQuery{QStringLiteral("z")}}) {
        TextMatcher matcher(query);
        ASSERT_TRUE(matcher.hasRawFilter());
        // The padding moves the text over more than two blocks of 64 bytes, so it starts at every
        // offset of a 16-, 32- and 64-byte block. The second gap is pad % 67 long and starts again
        // from 0 at 67, so the two places do not keep the same distance.
        for (qsizetype pad = 0; pad < 140; ++pad) {
            // The padding is made of c and r, the first letters of "Crash", so almost every byte
            // looks like a beginning. Each query still has a place of its own: "crash" at the end,
            // the accented word with a code before its last letter, and the single z.
            const QByteArray raw = QByteArray(pad, 'c') + "CR\x03" + "5a\xe9sh caf\x02\xc3\xa9z" +
                                   QByteArray(pad % 67, 'r') + "crash";
            // The way without vector instructions gives the expected places, and the vector widths
            // are measured against it.
            matcher.useSimdLevel(SimdLevel::Plain);
            const std::vector<qsizetype> expected = places(matcher, raw);
            // Two empty lists would be equal as well, so an empty result must not pass for
            // agreement.
            ASSERT_FALSE(expected.empty());
            for (const SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
                // A level the processor lacks is passed over, as running its instructions would
                // end the program.
                if (!simdLevelSupported(level))
                    continue;
                matcher.useSimdLevel(level);
                ASSERT_EQ(places(matcher, raw), expected)
                    << simdLevelName(level) << " " << pad << " " << query.text.toStdString();
            }
        }
    }
}

TEST(Utf8, FirstInvalidSequenceIsWhereQtStopsToo)
{
    std::vector<unsigned char> values;
    for (int b = 0x80; b < 0x100; ++b)
        values.push_back(static_cast<unsigned char>(b));
    // Values on both sides of the limits in the UTF-8 rules. After e0 the next byte starts at a0,
    // after ed it ends at 9f, after f0 it starts at 90 and after f4 it ends at 8f; c0 and ff never
    // occur in valid text.
    const std::vector<unsigned char> next = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf,
                                             0xc0, 0xc2, 0xdf, 0xe0, 0xed, 0xf0, 0xf4, 0xff};
    const auto check = [](const QByteArray& bytes) {
        // Five valid bytes stand in front and plain ASCII behind, so a sequence that is cut short
        // meets a blank instead of the end of the text.
        const QByteArray text = "ok\xc3\xa9 " + bytes + " tail";
        const char* end = text.constData() + text.size();
        const char* bad = firstInvalidUtf8(text.constData(), end);
        // A result equal to end means that everything is valid. The ASSERT leaves only this
        // lambda, so the loops below go on after a failure.
        ASSERT_EQ(bad == end, QByteArrayView(text).isValidUtf8()) << text.toHex(' ').constData();
        // Valid up to where it stops.
        EXPECT_TRUE(QByteArrayView(text.constData(), bad - text.constData()).isValidUtf8());
        // The five bytes in front are valid, so a stop before offset 5 would be wrong whatever was
        // put in.
        EXPECT_GE(bad - text.constData(), 5);
    };
    // Built byte by byte, because the values include 0x00, at which a C string would end.
    const auto bytes = [](std::initializer_list<int> list) {
        QByteArray out;
        for (const int b : list)
            out += char(b);
        return out;
    };
    for (const unsigned char a : values) {
        check(bytes({a}));
        // The second byte runs through all 256 values, since its range depends on the first one.
        // Later bytes only take the values in next, which keeps the number of checks bounded.
        for (int b = 0; b < 0x100; ++b) {
            check(bytes({a, b}));
            for (const unsigned char c : next) {
                check(bytes({a, b, c}));
                // Four-byte sequences begin at f0. For lower first bytes a fourth byte would only
                // belong to the text behind.
                if (a >= 0xf0) {
                    for (const unsigned char d : next)
                        check(bytes({a, b, c, d}));
                }
            }
        }
    }
}

TEST(ShownText, CodesGoAndStampsAreCutAsTheRendererDoes)
{
    const LogModes formatted{true, false};
    const LogModes stamped{true, true};
    // Unformatted lines keep their codes, but the time stamp is still cut: the two modes do not
    // depend on each other.
    const LogModes plain{false, false};
    struct Case
    {
        QByteArray lines;
        // False when the bytes go on with a log line begun earlier. A bracket at the start is then
        // text and stays.
        bool startsLogLine;
        LogModes modes;
        std::string shown;
    };
    // A colour code takes at most two digits, so of \x03 123x the text "3x" is shown. CR and CR LF
    // end a log line while a lone LF only starts a new display line, which is why "[3] " is cut
    // after a CR and "[4] " stays after an LF. A line end also ends a code: in \x03 1, CR LF, 2
    // the 2 is text.
    const std::vector<Case> cases = {
        {"[12:00] <\x02nick\x02> hi", true, formatted, " <nick> hi"},
        {"[12:00] <\x02nick\x02> hi", true, stamped, "[12:00] <nick> hi"},
        {"[12:00] <\x02nick\x02> hi", true, plain, " <\x02nick\x02> hi"},
        {"[12:00] goes on", false, formatted, "[12:00] goes on"},
        {"he\x03"
         "4,12llo",
         true, formatted, "hello"},
        {"\x03"
         "123x \x03,5y \x03"
         "4,z \x03"
         "4,",
         true, formatted, "3x y z "},
        {"a\x03", true, formatted, "a"},
        {"\x03"
         "[1] x",
         true, formatted, "[1] x"},
        {"a\x01\x1d"
         "b\tc",
         true, formatted,
         "a\x01\x1d"
         "bc"},
        {"[1] a\r\n[2] b\r[3] c\n[4] d", true, formatted, " a\n b\n c\n[4] d"},
        {"[1\n2] a\r\n", true, formatted, "[1\n2] a\n"},
        {"x\x03"
         "1\r\n2",
         true, formatted, "x\n2"},
        {"", true, formatted, ""},
        {"\r\n\r\n", true, formatted, "\n\n"},
    };
    for (const TextWay way : {TextWay::Best, TextWay::Bytewise}) {
        for (const Case& c : cases) {
            // The string is not empty at the start, so the case fails if the function replaces its
            // content instead of adding to it.
            std::string out = "<";
            appendShownLines(out, c.lines, c.startsLogLine, c.modes, way);
            EXPECT_EQ(out, "<" + c.shown) << c.lines.toHex(' ').constData();
        }
    }
}

// The text made 64 bytes at a time is the text made byte by byte: for codes, line ends
// and time stamps at every place around the windows' edges, and for random logs.
TEST(ShownText, WideWayMakesTheBytewiseText)
{
    const auto expectSame = [](const QByteArray& lines) {
        // Both modes are formatted ones, where codes have to be taken out; they differ in whether
        // the time stamp is kept.
        for (const LogModes modes : {LogModes{true, false}, LogModes{true, true}}) {
            for (const bool startsLogLine : {true, false}) {
                std::string wide;
                std::string bytewise;
                appendShownLines(wide, lines, startsLogLine, modes, TextWay::Best);
                appendShownLines(bytewise, lines, startsLogLine, modes, TextWay::Bytewise);
                ASSERT_EQ(wide, bytewise) << lines.toHex(' ').constData();
            }
        }
    };
    // The bracketed runs of 90, 100 and 300 bytes are longer than a window of 64, so the closing
    // bracket, if there is one, lies in a later window than the opening one.
    const std::vector<QByteArray> tricky = {
        "\x03"
        "12,34x",
        "\x03"
        "1,5x",
        "\x03"
        ",12x",
        "\x03"
        "123",
        "\x03"
        "1,",
        "\x03\x03"
        "5",
        "\r\n[12:00] x",
        "\r[1] x",
        "\r\n\r\n",
        "\r\r\n",
        "\n[1] x",
        "\x02\x0f\x16\x1f\x13\t",
        "\x01\x1d",
        "\r[" + QByteArray(100, 'x') + "] y",
        "\r\n[" + QByteArray(300, '\x03') + "]1",
        "\r[" + QByteArray(90, 'x'),
    };
    for (const QByteArray& piece : tricky) {
        // Offsets up to 130 carry the start of each piece across the window edges at 64 and 128.
        for (int offset = 0; offset <= 130; ++offset) {
            // Here the piece is the very end of the text, so a code or stamp can be left
            // unfinished. The next call puts 100 bytes behind it, and the third puts a stamp
            // before it, so that what is written no longer lines up with what is read.
            expectSame(QByteArray(offset, 'a') + piece);
            expectSame(QByteArray(offset, 'a') + piece + QByteArray(100, 'b'));
            expectSame("[12:00] " + QByteArray(offset, 'a') + piece + "\r\n[1] " + piece);
        }
    }
    QRandomGenerator random(64);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = randomLog(random, int(random.bounded(1, 700)));
        // In every third round the stamps get one random length of up to 149 bytes between the
        // brackets, so some are longer than a window.
        if (round % 3 == 0)
            bytes.replace("[12:00] ",
                          QByteArray("[" + QByteArray(random.bounded(150), 'x') + "] "));
        expectSame(bytes);
    }
}

// For any bytes, the shown text of the scanner's display lines is what rendering each
// unit shows, line by line; long log lines are cut small here to make many pieces.
TEST(ShownText, IsWhatTheUnitsRenderedShow)
{
    QRandomGenerator random(2026);
    for (int round = 0; round < 400; ++round) {
        // Short logs cut into tiny units (many pieces), and longer ones in units of the
        // usual size, with time stamps of every length.
        const bool small = round < 300;
        QByteArray bytes = randomLog(random, small ? 200 : 3000);
        if (!small && round % 2)
            bytes.replace("[12:00] ",
                          QByteArray("[" + QByteArray(random.bounded(200), 'x') + "] "));
        std::vector<LogEntry> entries;
        // Only the limit changes between the rounds: 24 makes the scanner cut nearly any longer
        // line, while UnitLimit is the one in normal use.
        LogScanner scanner(LogScanner::Options{true, small ? 24 : UnitLimit});
        scanner.scan(bytes.constData(), bytes.size(), true, entries);
        for (const LogModes modes :
             {LogModes{true, false}, LogModes{true, true}, LogModes{false, false}}) {
            std::string expected;
            std::string shown;
            bool firstLine = true;
            for (std::size_t i = 0; i < entries.size();) {
                // A unit runs from an entry with unitStart up to the next such entry. Its bytes
                // are rendered in one go.
                std::size_t j = i + 1;
                while (j < entries.size() && !entries[j].unitStart)
                    ++j;
                const LogEntry& first = entries[i];
                RenderedUnit unit;
                // Only a unit that begins a log line may have its time stamp cut. The attribute
                // words stored with the first entry let a unit be rendered without the ones before
                // it.
                unit.render(bytes.mid(first.start, entries[j - 1].end - first.start),
                            first.kind == LogEntry::Kind::LogLine, first.attrStamped, first.attrCut,
                            modes);
                for (qsizetype k = 0; k < unit.lineCount(); ++k) {
                    expected +=
                        (firstLine ? "" : "\n") + unit.lineBytes(k).toByteArray().toStdString();
                    firstLine = false;
                }
                i = j;
            }
            for (std::size_t i = 0; i < entries.size();) {
                // The same entries are grouped in another way here: a Piece continues the display
                // line before it, so it goes into the same call and gets no line feed. Split calls
                // could cut a colour code in two.
                std::size_t j = i + 1;
                while (j < entries.size() && entries[j].kind != LogEntry::Kind::Piece)
                    ++j;
                if (i > 0)
                    shown += '\n';
                appendShownLines(shown,
                                 QByteArrayView(bytes).sliced(
                                     entries[i].start, entries[j - 1].end - entries[i].start),
                                 entries[i].kind == LogEntry::Kind::LogLine, modes);
                i = j;
            }
            ASSERT_EQ(shown, expected) << bytes.toHex(' ').constData();
        }
    }
}

namespace {

// Each test writes a log, searches it with searchLogFile() and compares the result with a slow
// reference: the file is opened as the viewer does, every display line is taken as text, and each
// is searched alone. Both ways must agree on lines, text, encoding and spans.
class FileSearchTest : public ::testing::Test
{
protected:
    std::filesystem::path write(const QByteArray& bytes,
                                const QString& name = QStringLiteral("chan.log"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // give one. The file is closed when it goes out of scope, so all bytes are written before
        // the caller opens the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path.toStdString();
    }
    static std::vector<LogMatch> search(const std::filesystem::path& file, const TextQuery& query,
                                        LogModes modes, LogSearchResult* result = nullptr)
    {
        std::vector<LogMatch> found;
        // Returning true asks for the next match, so the search runs to the end of the file. The
        // match is copied, as it is only lent to the callback.
        const LogSearchResult r = searchLogFile(file, TextMatcher(query), modes, [&](LogMatch& m) {
            found.push_back(m);
            return true;
        });
        if (result)
            *result = r;
        return found;
    }
    // What the viewer's display shows of the file, line by line.
    struct ShownLine
    {
        std::string text;
        bool utf8;
        qint64 logLine;
    };
    static std::vector<ShownLine> shownLines(const std::filesystem::path& file, LogModes modes)
    {
        LogFile log;
        EXPECT_EQ(log.open(file), LogFile::Open::Opened);
        LogFileSource source(std::move(log), modes);
        // Indexing goes in steps and returns false when nothing is left. lineCount() covers the
        // whole file only after that.
        while (source.indexMore(-1)) {
        }
        std::vector<ShownLine> lines;
        qint64 logLine = 0;
        for (qsizetype i = 0; i < source.lineCount(); ++i) {
            // Goes up by one where a log line begins, before the line is stored, so log lines
            // count from 1. A display line that starts after a lone LF keeps the number of its log
            // line.
            logLine += source.index().kind(i) == LogEntry::Kind::LogLine;
            const LineView view = source.line(i);
            lines.push_back({view.text.toByteArray().toStdString(), view.utf8, logLine});
        }
        return lines;
    }
    // Those lines searched one by one.
    static std::vector<LogMatch> searchShown(const std::vector<ShownLine>& lines,
                                             const TextQuery& query)
    {
        const TextMatcher matcher(query);
        std::vector<LogMatch> found;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A new match for every line, so no spans of an earlier line stay in it.
            LogMatch match;
            if (matcher.findAll(QByteArrayView(lines[i].text), lines[i].utf8, &match.spans) == 0)
                continue;
            // Display lines count from 0, unlike log lines, which count from 1.
            match.displayLine = qsizetype(i);
            match.logLine = lines[i].logLine;
            match.text = lines[i].text;
            match.utf8 = lines[i].utf8;
            found.push_back(match);
        }
        return found;
    }
    static std::vector<LogMatch> searchShown(const std::filesystem::path& file,
                                             const TextQuery& query, LogModes modes)
    {
        // Opens and indexes the file on each call. Tests with many queries call shownLines() once
        // and use the other overload.
        return searchShown(shownLines(file, modes), query);
    }
    static void expectSame(const std::vector<LogMatch>& a, const std::vector<LogMatch>& b)
    {
        // The sizes come first and end the function if they differ, since the loop uses the index
        // of a for b as well.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].displayLine, b[i].displayLine);
            EXPECT_EQ(a[i].logLine, b[i].logLine);
            EXPECT_EQ(a[i].text, b[i].text);
            EXPECT_EQ(a[i].utf8, b[i].utf8)
                << a[i].displayLine << " "
                << QByteArray::fromStdString(a[i].text).toHex(' ').constData();
            EXPECT_EQ(a[i].spans, b[i].spans);
        }
    }
    // Every test has its own fixture and so its own folder, which is removed with all its files
    // when the test ends.
    QTemporaryDir dir;
};

} // namespace

TEST_F(FileSearchTest, FindsWhatTheDisplayShowsOnTheLinesItShows)
{
    const auto file = write("[12:00] <\x02nick\x02> he\x03"
                            "4,2llo there\r\n"
                            "\r\n"
                            "[12:01] HELLO in caf\xe9\r\n"
                            "[12:02] caf\xc3\xa9 says hello\n[12:03] and hello again\r\n"
                            "[12:04] \x03"
                            "12hello\x0f"
                            "12:04\r"
                            "[12:05] last hello\x1a[12:06] hello after the end\r\n");
    struct Case
    {
        TextQuery query;
        LogModes modes;
        std::vector<std::pair<qsizetype, qint64>> lines; // display line, log line
    };
    const std::vector<Case> cases = {
        {{QStringLiteral("hello")},
         {true, false},
         {{0, 1}, {2, 3}, {3, 4}, {4, 4}, {5, 5}, {6, 6}}},
        {{QStringLiteral("hello"), true}, {true, false}, {{0, 1}, {3, 4}, {4, 4}, {5, 5}, {6, 6}}},
        {{QStringLiteral("he\u0003")}, {false, false}, {{0, 1}}},
        {{QStringLiteral("12:0[34]")}, {true, true}, {}},
        {{QStringLiteral("12:0[34]"), false, true}, {true, true}, {{4, 4}, {5, 5}}},
        {{QStringLiteral("12:0[34]"), false, true}, {true, false}, {{4, 4}, {5, 5}}},
        {{QStringLiteral("caf\u00e9")}, {true, false}, {{2, 3}, {3, 4}}},
        {{QStringLiteral("after")}, {true, false}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.text.toStdString());
        const std::vector<LogMatch> found = search(file, c.query, c.modes);
        std::vector<std::pair<qsizetype, qint64>> lines;
        for (const LogMatch& m : found)
            lines.emplace_back(m.displayLine, m.logLine);
        EXPECT_EQ(lines, c.lines);
        expectSame(found, searchShown(file, c.query, c.modes));
    }
    // The match across a colour code, and where it lies in the line as shown.
    const std::vector<LogMatch> across = search(file, {QStringLiteral("hello")}, {true, true});
    ASSERT_FALSE(across.empty());
    EXPECT_EQ(across[0].text, "[12:00] <nick> hello there");
    // "[12:00] " takes 8 bytes and "<nick> " 7, so the word starts at 15. The codes that were
    // taken out do not count.
    EXPECT_EQ(across[0].spans, (Spans{{15, 20}}));
}

TEST_F(FileSearchTest, LargeLogsInPiecesAndLongLinesAgreeWithTheDisplay)
{
    // Past a read piece of 4 MiB, with lines longer than a render unit on the way.
    QRandomGenerator random(99);
    QByteArray bytes;
    // The second long line starts about 100,000 bytes before the end of the first 4 MiB and is
    // some 500,000 bytes long, so it lies across the edge of the read piece. It ends beyond the
    // third position, so the third long line follows it directly.
    for (const qsizetype longLineAt :
         {qsizetype(1) << 20, (qsizetype(4) << 20) - 100'000, (qsizetype(4) << 20) + 200'000}) {
        while (bytes.size() < longLineAt)
            bytes += "[12:" + QByteArray::number(random.bounded(60)) + "] " +
                     randomLog(random, 40) + "\r\n";
        bytes += "[1] " + QByteArray(300'000, 'x') + " ab " + QByteArray(200'000, 'y') + "\r\n";
    }
    bytes += "[1] tail without its end, ab";
    const auto file = write(bytes);
    for (const LogModes modes : {LogModes{true, false}, LogModes{false, true}}) {
        // Reading the display lines of the whole file is the slow part, so it is done once for
        // each mode and shared by the queries.
        const std::vector<ShownLine> lines = shownLines(file, modes);
        for (const TextQuery& query :
             {TextQuery{QStringLiteral("ab")}, TextQuery{QStringLiteral("caf\u00e9"), true},
              TextQuery{QStringLiteral("\\]\\s*K"), false, true}}) {
            SCOPED_TRACE(query.text.toStdString());
            LogSearchResult result;
            const std::vector<LogMatch> found = search(file, query, modes, &result);
            EXPECT_EQ(result.status, LogSearchResult::Status::Done);
            // The byte count has to cover the whole file, with the last line that has no line end.
            EXPECT_EQ(result.bytes, bytes.size());
            // Keeps the comparison below from passing on two empty or nearly empty lists.
            EXPECT_GT(found.size(), 10u);
            expectSame(found, searchShown(lines, query));
        }
    }
}

// Skipping the units whose raw bytes cannot hold the text, with every vector width, finds
// what the display shows: the text split by codes at every place around 16-, 32- and
// 64-byte blocks, look-alikes that only the shown text tells apart, UTF-8 and
// Windows-1252 bytes beside it, characters that fold into its letters, CR without LF and
// a last line without its end.
TEST_F(FileSearchTest, RawFilterAndEveryVectorWidthFindWhatTheDisplayShows)
{
    // Not every form shows the searched text: 4 is no code in "cr4sh", \x1d is shown as text and
    // so parts the letters, and a CR or LF breaks the words over two lines. The Kelvin sign before
    // "elvin" does count, as it folds to k.
    const std::vector<QByteArray> forms = {
        "crash fixed",
        "CR\x03"
        "4,5ASH fi\x02xed",
        "c\x1fr\x16"
        "a\x1ds\x0fh \x03"
        "12fixed",
        "cras\x03h fixed",
        "cr4sh fixed",
        "crash fix\r\ned",
        "crash fix\red",
        "crash fixe\nd",
        "cra\xe2\x84\xaash fixed",
        "\xe2\x84\xaa\x03"
        "3elvin a1b",
        "a\x03"
        "1b a\x031"
        "1b",
        "caf\xc3\xa9 caf\xe9 CAF\xc3\x89 caf\x03"
        "4\xe9",
        "\xe9\xc3",
    };
    QByteArray bytes;
    // Paddings of 0 to 69 cover more than a block of 64 bytes, so each form meets the block edges
    // at every one of its letters.
    for (int pad = 0; pad < 70; ++pad) {
        for (const QByteArray& form : forms) {
            bytes += "[12:" + QByteArray::number(pad % 60) + "] " + QByteArray(pad, 'x') + form;
            bytes += pad % 3 == 0 ? "\r" : "\r\n";
        }
    }
    bytes += "[1] the last crash fi\x03xed";
    const auto file = write(bytes);
    std::vector<SimdLevel> levels;
    for (const SimdLevel level :
         {SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
        if (simdLevelSupported(level))
            levels.push_back(level);
    }
    const std::vector<TextQuery> queries = {
        {QStringLiteral("crash fixed")},
        {QStringLiteral("CRASH fixed"), true},
        {QStringLiteral("kelvin")},
        {QStringLiteral("a1b")},
        {QStringLiteral("caf\u00e9"), true},
        {QStringLiteral("x")},
        {QStringLiteral("\u00e9")},
        {QStringLiteral("fix\\w+"), false, true},
        {QStringLiteral("fixed, crash"), false, false, true},
    };
    for (const LogModes modes :
         {LogModes{true, false}, LogModes{true, true}, LogModes{false, true}}) {
        const std::vector<ShownLine> lines = shownLines(file, modes);
        for (const TextQuery& query : queries) {
            // The expected matches come from the lines as shown, without the raw filter, so one
            // result serves both filter settings and all vector widths.
            const std::vector<LogMatch> expected = searchShown(lines, query);
            // Unformatted lines keep their codes, so a text that only occurs with codes in it,
            // such as "CRASH fixed" with its letter case, is rightly not found there.
            if (modes.formatted) {
                EXPECT_FALSE(expected.empty()) << query.text.toStdString();
            }
            for (const bool filter : {true, false}) {
                // This switch is not part of a matcher; it applies to every search made after it.
                useRawFilter(filter);
                for (const SimdLevel level : levels) {
                    SCOPED_TRACE(query.text.toStdString() + " " + simdLevelName(level) +
                                 (filter ? " filtered" : "") +
                                 (modes.formatted ? " formatted" : ""));
                    // A new matcher for each run, as useSimdLevel() changes the object.
                    TextMatcher matcher(query);
                    matcher.useSimdLevel(level);
                    std::vector<LogMatch> found;
                    searchLogFile(file, matcher, modes, [&](LogMatch& m) {
                        found.push_back(m);
                        return true;
                    });
                    expectSame(found, expected);
                }
            }
        }
    }
    // The switch outlasts this test, so it is set back for the tests that follow. A failed ASSERT
    // in expectSame() leaves only that function, so this line is still reached.
    useRawFilter(true);
}

// The text a log source makes for many lines at once is what its lines show one by one.
TEST_F(FileSearchTest, ShownTextOfManyLinesIsThatOfEachLine)
{
    QRandomGenerator random(11);
    QByteArray bytes;
    while (bytes.size() < 300'000)
        bytes += randomLog(random, 50) + (random.bounded(4) ? "\r\n" : "\n");
    // One line of more than 700,000 bytes in the middle, with a Windows-1252 byte far behind its
    // start, so a range of lines can hold a line that is stored in pieces.
    bytes += "[1] " + QByteArray(600'000, 'x') + " caf\xe9 " + QByteArray(100'000, 'y') + "\r\n";
    while (bytes.size() < 1'200'000)
        bytes += randomLog(random, 50) + "\r\n";
    const auto file = write(bytes);
    for (const LogModes modes : {LogModes{true, false}, LogModes{false, true}}) {
        LogFile log;
        ASSERT_EQ(log.open(file), LogFile::Open::Opened);
        LogFileSource source(std::move(log), modes);
        while (source.indexMore(-1)) {
        }
        const qsizetype lines = source.lineCount();
        // The ranges are the whole log, its first line, a few lines, a stretch from the middle and
        // the end. The last one asks for ten lines where only one is left, and both ways have to
        // stop at the end alike.
        for (const auto& [first, count] : std::vector<std::pair<qsizetype, qsizetype>>{
                 {0, lines}, {0, 1}, {1, 7}, {lines / 3, 4000}, {lines - 5, 5}, {lines - 1, 10}}) {
            SCOPED_TRACE(std::to_string(first) + "+" + std::to_string(count));
            std::string fast;
            std::vector<std::uint8_t> fastUtf8;
            source.shownText(first, count, fast, fastUtf8);
            std::string slow;
            std::vector<std::uint8_t> slowUtf8;
            // Naming the class calls the version of the base class directly instead of the one
            // LogFileSource puts in its place, so the two can be compared on the same object.
            source.TextSource::shownText(first, count, slow, slowUtf8);
            ASSERT_EQ(fast.size(), slow.size());
            // Compared as a yes or no, since a failing EXPECT_EQ would print both texts of a
            // megabyte or more.
            EXPECT_TRUE(fast == slow);
            EXPECT_EQ(fastUtf8, slowUtf8);
        }
    }
}

TEST_F(FileSearchTest, StopsWhenAskedAndSaysWhyAFileIsNotSearched)
{
    QByteArray bytes;
    for (int i = 0; i < 100'000; ++i)
        bytes += "[12:00] match " + QByteArray::number(i) + "\r\n";
    const auto file = write(bytes);
    int seen = 0;
    // The callback answers true for the first four matches and false for the fifth. No further
    // match may be delivered, so seen stays at 5 although 100,000 lines match.
    const LogSearchResult stopped = searchLogFile(file, TextMatcher({QStringLiteral("match")}), {},
                                                  [&](LogMatch&) { return ++seen < 5; });
    EXPECT_EQ(stopped.status, LogSearchResult::Status::Stopped);
    EXPECT_EQ(seen, 5);

    // The flag is set before the search begins, and the callback never asks to stop, so the status
    // can only come from the flag.
    const std::atomic<bool> stop{true};
    EXPECT_EQ(
        searchLogFile(
            file, TextMatcher({QStringLiteral("match")}), {}, [](LogMatch&) { return true; }, &stop)
            .status,
        LogSearchResult::Status::Stopped);

    LogSearchResult missing;
    search(dir.filePath(QStringLiteral("none.log")).toStdString(), {QStringLiteral("x")}, {},
           &missing);
    EXPECT_EQ(missing.status, LogSearchResult::Status::NotOpened);
    EXPECT_EQ(missing.error, noSuchFileText());
    LogSearchResult folder;
    search(dir.path().toStdString(), {QStringLiteral("x")}, {}, &folder);
    EXPECT_EQ(folder.status, LogSearchResult::Status::NotOpened);

#ifndef Q_OS_WIN
    // The device can be opened but is no regular file, which is reported apart from a file that
    // cannot be opened.
    LogSearchResult device;
    search("/dev/null", {QStringLiteral("x")}, {}, &device);
    EXPECT_EQ(device.status, LogSearchResult::Status::NotRegular);

    // A name a folder listing gave as a regular file that is none by the time it is
    // opened: still refused, and a named pipe does not block.
    const auto listedRegular = [](const std::filesystem::path& path) {
        // The last argument says that a listing gave the path as a regular file. The null before
        // it means that there is no stop flag.
        return searchLogFile(
            path, TextMatcher({QStringLiteral("x")}), {}, [](LogMatch&) { return true; }, nullptr,
            true);
    };
    EXPECT_EQ(listedRegular(dir.path().toStdString()).status, LogSearchResult::Status::NotOpened);
    const std::string pipe = dir.filePath(QStringLiteral("pipe.log")).toStdString();
    // Nobody opens the pipe for writing, so an open that waits for a writer would hang the test
    // here.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(listedRegular(pipe).status, LogSearchResult::Status::NotRegular);
    // The same call on a real file has to work, so the refusals above are not simply the answer to
    // every path.
    EXPECT_EQ(listedRegular(file).status, LogSearchResult::Status::Done);
#endif
}

// A log of many megabytes of matches after the taker: its job waits while nothing is
// taken, and everything comes out in order once it is.
TEST_F(FileSearchTest, ManyMatchesWaitForTheTakerAndNoneIsLost)
{
    const std::filesystem::path logs = dir.filePath(QStringLiteral("Logs")).toStdString();
    std::filesystem::create_directories(logs / "2004_01_01");
    const auto writeLog = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(logs / "2004_01_01" / name, std::ios::binary) << bytes;
    };
    // Nine logs: two jobs, so the last log is searched beside the first ones.
    writeLog("a00.log", "[00:00] needle first\r\n");
    // Logs 1 to 7 hold no match, so only the first and the last log may deliver any.
    for (int n = 1; n < 8; ++n)
        writeLog("a0" + std::to_string(n) + ".log", "[00:00] hay\r\n");
    constexpr int Lines = 150'000;
    std::string many;
    for (int i = 1; i <= Lines; ++i)
        many += "[00:00] needle " + std::to_string(i) + "\r\n";
    writeLog("a08.log", many);

    std::vector<DayFolder> days;
    ASSERT_TRUE(listDayFolders(logs, {}, {}, days));
    AllLogsSearch search(logs, days, {QStringLiteral("needle")}, LogModes{true, true}, 2);
    search.start();
    // Time for the search to do all it can while nothing is taken. A slow machine only makes the
    // count below smaller, so the check cannot fail through bad timing.
    QThread::msleep(1500);
    EXPECT_LT(search.logsSearched(), 9); // the last log's job waits

    std::vector<AllLogsSearch::Event> events;
    // take() adds to events, so after the loop the vector holds everything in the order of
    // delivery. finished() must not be true while events are still waiting, or the last ones would
    // be lost here.
    while (!search.finished())
        search.take(events, 50);
    std::vector<qint64> lines;
    qsizetype logsDone = 0;
    for (const AllLogsSearch::Event& event : events) {
        if (event.kind == AllLogsSearch::Event::Kind::LogDone) {
            // The end of each log is reported once and in the order of the logs, 0 to 8, whichever
            // job was ready first.
            EXPECT_EQ(event.log, logsDone++);
            EXPECT_EQ(event.result.status, LogSearchResult::Status::Done);
            continue;
        }
        EXPECT_EQ(event.log, event.log == 0 ? 0 : 8);
        // The one match of the first log is noted as 0 and those of the last log by their line
        // number, 1 to 150,000. In the right order the list is 0, 1, 2 and so on, so a lost,
        // doubled or misplaced match shows at once.
        for (const LogMatch& match : event.matches)
            lines.push_back(event.log == 0 ? 0 : match.logLine);
    }
    EXPECT_EQ(logsDone, 9);
    ASSERT_EQ(lines.size(), std::size_t(Lines + 1));
    for (int i = 0; i <= Lines; ++i)
        ASSERT_EQ(lines[std::size_t(i)], i);
}

// The text export made in one pass gives what the display shows, line for line, as UTF-8.
TEST_F(FileSearchTest, TextExportIsTheDisplayedTextAsUtf8)
{
    QRandomGenerator random(5);
    QByteArray bytes;
    // 9 << 19 is 4,718,592 bytes, or 4.5 MiB, so the export has to go past a read piece of 4 MiB.
    while (bytes.size() < (9 << 19))
        bytes += randomLog(random, 60) + (random.bounded(3) ? "\r\n" : "\n");
    // The bytes that decide the encoding come after 600,000 plain ones, so the start of the line
    // does not tell how it is to be read. \xe9 before a blank is no valid UTF-8, while the pair
    // after it would be.
    bytes += QByteArray(600'000, 'z') + "\xe9 \xc3\xa9\r\n";
    const auto file = write(bytes);
    for (const LogModes modes :
         {LogModes{true, false}, LogModes{true, true}, LogModes{false, false}}) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(exportLog(file, {ExportFormat::Text, modes.formatted, modes.stamps}, out));
        LogFile log;
        ASSERT_EQ(log.open(file), LogFile::Open::Opened);
        LogFileSource source(std::move(log), modes);
        while (source.indexMore(-1)) {
        }
        std::string expected;
        for (qsizetype i = 0; i < source.lineCount(); ++i) {
            // A long line is held as several entries; one that joins the entry before it gets no
            // line feed, or the export would show breaks the log does not have.
            if (i > 0 && !source.joinsPrevious(i))
                expected += '\n';
            const LineView view = source.line(i);
            // Every line is converted by its own encoding, so the output is UTF-8 throughout even
            // where the log mixes both.
            appendAsUtf8(expected, QByteArrayView(view.text.data(), view.text.size()), view.utf8);
        }
        // Line feeds were put between the lines only; the export ends the last one too.
        expected += '\n';
        ASSERT_EQ(out.data().size(), qsizetype(expected.size()));
        EXPECT_TRUE(out.data().toStdString() == expected);
    }
}
