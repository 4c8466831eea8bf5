// The code pages text that is not UTF-8 is read in, and the rule that reads by them.

#include "CodePage.h"
#include "EncodingChoice.h"
#include "TextDecoding.h"
#include "TextMatcher.h"

#include "LegacyCodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quvix;

namespace {

// Runs appendUtf8 on an empty output; what it does with text already there is tested separately
// below.
std::string utf8Of(const CodePage& page, const std::string& bytes)
{
    std::string out;
    page.appendUtf8(out, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return out;
}

// The characters decodeChar finds, one after another, as UTF-8.
std::string charByChar(const CodePage& page, const std::string& bytes)
{
    QString text;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    // Relies on decodeChar giving a length of at least 1 that stays within end, also for broken
    // input; a length of 0 would loop for ever.
    while (p < end) {
        const DecodedChar c = page.decodeChar(p, end);
        text += QString::fromUcs4(&c.cp, 1);
        p += c.length;
    }
    return text.toStdString();
}

} // namespace

// Each text is read in three ways, as a whole to a QString, as a whole to UTF-8 and a character at
// a time, and all must agree. A change to one of them that leaves the others behind shows here.
TEST(CodePage, ReadsEachCodePageAsTheSystemWritesIt)
{
    // Some rows hold special cases. The 1251 text ends in \x98, which that code page leaves
    // unassigned: it is expected as U+0098 and must come back as the same byte. The 932 text has
    // half-width characters of one byte between those of two, and two characters whose second byte
    // is \x5c, the backslash of ASCII.
    const struct
    {
        int codePage;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {874, "\xca\xc7\xd1\xca\xb4\xd5", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35"},
        {1250, "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1",
         "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144"},
        {1251, "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0! \x80\x98",
         "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440! \u0402\u0098"},
        {1252, "caf\xe9 na\xefve \x80", "caf\u00e9 na\u00efve \u20ac"},
        {1253, "\xca\xe1\xeb\xe7\xec\xdd\xf1\xe1",
         "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1"},
        {1254, "\xd0\xfd\xfe\xf0", "\u011e\u0131\u015f\u011f"},
        {1255, "\xf9\xec\xe5\xed", "\u05e9\u05dc\u05d5\u05dd"},
        {1256, "\xe3\xd1\xcd\xc8\xc7", "\u0645\u0631\u062d\u0628\u0627"},
        {1257, "\xe0\xe8\xe6", "\u0105\u010d\u0119"},
        {1258, "Vi\xeat", "Vi\u00eat"},
        {932, "\x93\xfa\x96\x7b\x8c\xea \xb1\xb2 \x83\x5c\x95\x5c",
         "\u65e5\u672c\u8a9e \uff71\uff72 \u30bd\u8868"},
        {936, "\xd6\xd0\xce\xc4", "\u4e2d\u6587"},
        {949, "\xc7\xd1\xb1\xb9\xbe\xee", "\ud55c\uad6d\uc5b4"},
        {950, "\xa4\xa4\xa4\xe5", "\u4e2d\u6587"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        const CodePage* page = CodePage::byNumber(c.codePage);
        ASSERT_NE(page, nullptr);
        // Of the numbers in the table only 932, 936, 949 and 950 must say they are not
        // single-byte.
        EXPECT_EQ(page->singleByte(), c.codePage >= 874 && c.codePage != 932 && c.codePage != 936 &&
                                          c.codePage != 949 && c.codePage != 950);
        EXPECT_EQ(
            page->decode(QByteArrayView(c.bytes.data(), qsizetype(c.bytes.size()))).toStdString(),
            c.utf8);
        EXPECT_EQ(utf8Of(*page, c.bytes), c.utf8);
        EXPECT_EQ(charByChar(*page, c.bytes), c.utf8);
        // A single-byte code page writes the text back as it was.
        if (page->singleByte() && c.codePage != 1258) {
            EXPECT_EQ(page->encode(QString::fromStdString(c.utf8)).toStdString(), c.bytes);
        }
    }
    // A number that is not offered gives null, not some default; falling back is left to
    // codePageFor.
    EXPECT_EQ(CodePage::byNumber(437), nullptr);
}

// Text of a single-byte code page is written as UTF-8 after what the output holds:
// stretches of ASCII of every length around the sixteen bytes taken at once, between
// characters of two and three bytes of UTF-8.
TEST(CodePage, StretchesOfAsciiAndCharactersOfTheUpperHalfAppendWhole)
{
    const CodePage& cyrillic = *CodePage::byNumber(1251);
    std::string bytes;
    std::string utf8;
    // The text grows with each pass, so every stretch also begins at another offset: that of three
    // letters at byte 9, that of four at byte 14. Lengths up to 40 go past two blocks of sixteen
    // with a rest.
    for (int n = 0; n <= 40; ++n) {
        // In 1251 \x88 is the euro sign, three bytes of UTF-8, and \xcf a Cyrillic letter of two.
        bytes += std::string(std::size_t(n), char('a' + n % 26)) + "\x88\xcf";
        utf8 += std::string(std::size_t(n), char('a' + n % 26)) + "\u20ac\u041f";
        // The output must be added to, not cleared or written over.
        std::string out = "kept";
        cyrillic.appendUtf8(out, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        EXPECT_EQ(out, "kept" + utf8) << n;
        // The last stretch alone, without the two bytes after it, so that the text ends in ASCII;
        // for n of 0 it is empty and must give nothing.
        const std::string tail =
            bytes.substr(std::size_t(bytes.size() - std::size_t(n) - 2), std::size_t(n));
        EXPECT_EQ(utf8Of(cyrillic, tail), std::string(std::size_t(n), char('a' + n % 26))) << n;
    }
}

TEST(CodePage, ADoubleByteCharacterCutShortKeepsItsNeighbours)
{
    // One replacement character for the byte that starts nothing whole; what follows is
    // read from the next byte on.
    const struct
    {
        int codePage;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {932, "ab\x93", "ab\ufffd"},                             // the line ends after a lead byte
        {932, "\x93\x02\x96\x7b", "\ufffd\x02\u672c"},           // a control byte between the two
        {932, "\x93\xfa\x93\r\x93\xfa", "\u65e5\ufffd\r\u65e5"}, // a line break between them
        {936, "\xd6 \xce\xc4", "\ufffd \u6587"},
        {950, "\xa4\x0f\xa4\xa4", "\ufffd\x0f\u4e2d"},
        {CodePage::Utf8Number, "caf\xe9 \xe2\x82\xac \xe2\x82", "caf\ufffd \u20ac \ufffd\ufffd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        const CodePage& page = *CodePage::byNumber(c.codePage);
        EXPECT_EQ(
            page.decode(QByteArrayView(c.bytes.data(), qsizetype(c.bytes.size()))).toStdString(),
            c.utf8);
        EXPECT_EQ(utf8Of(page, c.bytes), c.utf8);
        // Reading by character must step over a broken byte just as the whole reading does, or
        // positions found one way would not fit text made the other way.
        EXPECT_EQ(charByChar(page, c.bytes), c.utf8);
    }
}

// Names are taken in any case, and a code page as "cp", "windows-" or the bare number; each is
// given back in one form, so "windows-1253" returns as "cp1253". A number after "cp" has to be one
// of the Windows code pages: "cp65001" is refused although "utf-8" stands for 65001.
TEST(EncodingChoice, NamesAreTakenAndGivenBack)
{
    const struct
    {
        const char* name;
        std::optional<int> codePage;
        const char* shown;
    } cases[] = {
        {"auto", 0, "auto"},
        {"AUTO", 0, "auto"},
        {"utf-8", 65001, "utf-8"},
        {"UTF8", 65001, "utf-8"},
        {"cp1251", 1251, "cp1251"},
        {"CP932", 932, "cp932"},
        {"windows-1253", 1253, "cp1253"},
        {"936", 936, "cp936"},
        {"cp874", 874, "cp874"},
        {"cp437", std::nullopt, ""},
        {"koi8-r", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"cp", std::nullopt, ""},
        {"cp65001", std::nullopt, ""},
        {"cp-1251", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<EncodingChoice> choice = parseEncodingName(QString::fromLatin1(c.name));
        // Has to come before the values are read, as a refused name has none; for those the shown
        // column is left empty and not compared.
        ASSERT_EQ(choice.has_value(), c.codePage.has_value());
        if (!choice)
            continue;
        EXPECT_EQ(choice->codePage, *c.codePage);
        EXPECT_EQ(encodingName(*choice).toStdString(), c.shown);
    }
    // Holds the order as well as the names, so a code page added to the list has to be added here
    // at its place.
    EXPECT_EQ(encodingNames().join(QLatin1Char(' ')).toStdString(),
              "auto utf-8 cp874 cp1250 cp1251 cp1252 cp1253 cp1254 cp1255 cp1256 cp1257 cp1258 "
              "cp932 cp936 cp949 cp950");
}

// The second argument is the system's code page, and counts only when the choice is left open:
// {1253} wins over 1251. A system number that cannot be used, such as 0 or 437, ends at 1252.
TEST(EncodingChoice, AutomaticTakesTheSystemsCodePageElseWindows1252)
{
    EXPECT_EQ(codePageFor({}, 1251).number(), 1251);
    EXPECT_EQ(codePageFor({}, 932).number(), 932);
    EXPECT_EQ(codePageFor({}, 0).number(), 1252);      // the system does not say
    EXPECT_EQ(codePageFor({}, 437).number(), 1252);    // a code page of no Windows text
    EXPECT_EQ(codePageFor({}, 65001).number(), 65001); // a system of UTF-8
    EXPECT_EQ(codePageFor({1253}, 1251).number(), 1253);
    EXPECT_EQ(codePageFor({CodePage::Utf8Number}, 1251).number(), 65001);
}

// The matcher works on the raw bytes of a line, so each span is in bytes, the end not included. In
// the first row "<a> " takes four bytes and the six letters one each, which gives 4 to 10.
TEST(LegacyText, FindingReadsLinesInTheLegacyCodePage)
{
    struct Case
    {
        int codePage;
        TextQuery query;
        std::string line;
        std::vector<ByteSpan> spans;
    };
    // After the text, the flags are by these rows match case, pattern, and a list of words parted
    // by commas. In the last row the "nick" at bytes 3 to 7 is not found, since a Chinese
    // character follows it directly; the one at 10 stands alone and is.
    const std::vector<Case> cases = {
        {1251,
         {QStringLiteral("\u043f\u0440\u0438\u0432\u0435\u0442")},
         "<a> \xcf\xf0\xe8\xe2\xe5\xf2!",
         {{4, 10}}},
        {1251, {QStringLiteral("\u041f\u0440\u0438"), true}, "\xef\xf0\xe8 \xcf\xf0\xe8", {{4, 7}}},
        {1253,
         {QStringLiteral("\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1")},
         "\xca\xe1\xeb\xe7\xec\xdd\xf1\xe1",
         {{0, 8}}},
        // The second byte of a character of two is no ASCII character of its own.
        {932, {QStringLiteral("\\")}, "\x83\x5c\x95\x5c a\\b", {{6, 7}}},
        {932, {QStringLiteral("\u8868")}, "\x83\x5c\x95\x5c", {{2, 4}}},
        {932, {QStringLiteral("\u65e5\u672c"), true}, "x \x93\xfa\x96\x7b", {{2, 6}}},
        {936, {QStringLiteral("[a-z]\u6587"), false, true}, "\xd6\xd0x\xce\xc4", {{2, 5}}},
        {936,
         {QStringLiteral("\u4e2d, nick"), false, false, true},
         "\xd6\xd0 nick\xce\xc4 nick",
         {{0, 2}, {10, 14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        SCOPED_TRACE(c.query.text.toStdString());
        // Not named again below, but neither the matcher nor legacyCodePage() is told a code page,
        // so this has to be made before them and live until the end of the pass.
        const LegacyCodePage page(c.codePage);
        const TextMatcher matcher(c.query);
        const QByteArrayView line(c.line.data(), qsizetype(c.line.size()));
        // A line that happened to be valid UTF-8 would not be read by the legacy code page, and
        // the case would prove nothing.
        ASSERT_FALSE(isUtf8Text(line));
        std::vector<ByteSpan> spans;
        matcher.findAll(line, false, &spans);
        EXPECT_EQ(spans, c.spans);
        // Among many lines, the line is a candidate.
        const std::string text = "plain line\n" + c.line + "\nanother";
        int candidates = 0;
        matcher.candidateLines(text, [&](const char* first, const char* last) {
            // Other lines may be offered too, as candidates need not match; only the wanted one is
            // counted, and it must come whole and exactly once.
            candidates += std::string(first, last) == c.line;
        });
        EXPECT_EQ(candidates, 1);
        // The general decoding has to choose the same code page as the search, or the text shown
        // would differ from the text found.
        EXPECT_EQ(decodeAnsiText(line, false), legacyCodePage().decode(line));
    }
}
