/*
 * Runs the link finder over a table of display lines and checks two results for each: the
 * stretches of text it marks as links and the address each stretch opens. The found text is cut
 * out of the line by byte offsets and then handed alone to the address function, so an address has
 * to follow from the link's own bytes. Separate tests cover an address cut by a line break,
 * schemes that are refused, and the parsed and encoded forms of an address.
 */
#include "LinkFinder.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quvix::findLinks;
using quvix::linkAddress;
using quvix::linkUrl;

namespace {

// The two lists run in parallel: addresses[i] is what links[i] opens, and both are empty for a
// line without links. A new row needs its entries in the order in which the links stand in the
// line.
struct LinkCase
{
    const char* name;
    std::string line; // a display line's shown text
    // Tells the finder and the address function how to read the bytes. With false, byte E9 is é on
    // its own; with true the same letter takes the two bytes C3 A9.
    bool utf8;
    std::vector<std::string> links; // the texts that are links
    std::vector<QString> addresses; // what each opens
};

// begin and end count bytes, not characters, and end is exclusive. The finder gets a view on the
// line's own storage, so nothing is copied until substr cuts a text out.
std::vector<std::string> linkTexts(const std::string& line, bool utf8)
{
    std::vector<std::string> texts;
    for (const quvix::LinkSpan& span :
         findLinks(QByteArrayView(line.data(), qsizetype(line.size())), utf8))
        texts.push_back(line.substr(std::size_t(span.begin), std::size_t(span.end - span.begin)));
    return texts;
}

// Expected addresses are written in UTF-8 even for rows whose line is Windows-1252. There the
// line's bytes C3 FF are the characters Ã and ÿ, spelled here as the four bytes C3 83 C3 BF.
QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const std::vector<LinkCase>& cases()
{
    // A hex escape in a literal swallows every hex digit that follows it. The escapes here are
    // followed by a letter past f, a space, a backslash or the closing quote; a new row with a
    // letter from a to f or a digit there needs the literal split.
    static const std::vector<LinkCase> table{
        {"http",
         "see http://example.com/a?b=1&c=2#d now",
         true,
         {"http://example.com/a?b=1&c=2#d"},
         {u("http://example.com/a?b=1&c=2#d")}},
        {"https and ftp",
         "https://a.org and ftp://files.b.net/x.tar.gz",
         true,
         {"https://a.org", "ftp://files.b.net/x.tar.gz"},
         {u("https://a.org"), u("ftp://files.b.net/x.tar.gz")}},
        {"letter case of the scheme",
         "HTTPS://A.ORG/X",
         true,
         {"HTTPS://A.ORG/X"},
         {u("HTTPS://A.ORG/X")}},
        {"www opens as http",
         "go to www.example.com/page",
         true,
         {"www.example.com/page"},
         {u("http://www.example.com/page")}},
        {"trailing sentence punctuation",
         "read http://a.org/x. or www.b.org, then https://c.org/?!: ok",
         true,
         {"http://a.org/x", "www.b.org", "https://c.org/"},
         {u("http://a.org/x"), u("http://www.b.org"), u("https://c.org/")}},
        {"quotes and angle brackets",
         "\"http://a.org/q\" <http://b.org/r> 'www.c.org';",
         true,
         {"http://a.org/q", "http://b.org/r", "www.c.org"},
         {u("http://a.org/q"), u("http://b.org/r"), u("http://www.c.org")}},
        {"closing bracket without its opening one",
         "(see http://a.org/x) and [www.b.org]",
         true,
         {"http://a.org/x", "www.b.org"},
         {u("http://a.org/x"), u("http://www.b.org")}},
        {"brackets that belong to the address",
         "https://en.wiki.org/wiki/C_(language).",
         true,
         {"https://en.wiki.org/wiki/C_(language)"},
         {u("https://en.wiki.org/wiki/C_(language)")}},
        {"inside a word is no link", "xhttp://a.org awww.b.org", true, {}, {}},
        {"a scheme alone is no link", "http:// and www. and https://.", true, {}, {}},
        {"other schemes stay text",
         "javascript:alert(1) file:///etc/passwd data:text/html,<b>x</b> mailto:a@b.org "
         "ftps://x.org",
         true,
         {},
         {}},
        {"an allowed link after another scheme's name opens only as itself",
         "javascript:http://a.org",
         true,
         {"http://a.org"},
         {u("http://a.org")}},
        {"ends at a control byte or a tab",
         std::string("http://a.org\x01x http://b.org\tx"),
         true,
         {"http://a.org", "http://b.org"},
         {u("http://a.org"), u("http://b.org")}},
        {"UTF-8 characters are part of it, a no-break space ends it",
         "https://de.example.org/M\xC3\xBCller\xC2\xA0next",
         true,
         {"https://de.example.org/M\xC3\xBCller"},
         {u("https://de.example.org/M\xC3\xBCller")}},
        {"typographic quotes end it",
         "\xE2\x80\x9Chttp://a.org/x\xE2\x80\x9D",
         true,
         {"http://a.org/x"},
         {u("http://a.org/x")}},
        {"Windows-1252 line",
         "voir http://a.fr/caf\xE9 \x93www.b.fr\x94",
         false,
         {"http://a.fr/caf\xE9", "www.b.fr"},
         {u("http://a.fr/caf\xC3\xA9"), u("http://www.b.fr")}},
        {"bytes no valid UTF-8 next to a link",
         "\xFF\xFE http://a.org/\xC3\xFF",
         false,
         {"http://a.org/\xC3\xFF"},
         {u("http://a.org/\xC3\x83\xC3\xBF")}},
    };
    return table;
}

} // namespace

TEST(LinkFinder, TableOfCases)
{
    for (const LinkCase& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linkTexts(c.line, c.utf8), c.links);
        std::vector<QString> addresses;
        // Uses the texts really found, not the expected ones, so a link with a wrong end shows up
        // in both comparisons.
        for (const std::string& text : linkTexts(c.line, c.utf8))
            addresses.push_back(
                linkAddress(QByteArrayView(text.data(), qsizetype(text.size())), c.utf8));
        EXPECT_EQ(addresses, c.addresses);
    }
}

// The finder sees one display line at a time, so an address cut by a line break is two
// texts: the first part is a link only if it is one on its own, the rest is text.
TEST(LinkFinder, LinkDoesNotCrossALineBreak)
{
    EXPECT_EQ(linkTexts("see http://exam", true), std::vector<std::string>{"http://exam"});
    EXPECT_EQ(linkTexts("ple.org/x", true), std::vector<std::string>{});
    // The three letters are no link without the dot after them, and the next line's leading dot
    // does not bring them back.
    EXPECT_EQ(linkTexts("see www", true), std::vector<std::string>{});
    EXPECT_EQ(linkTexts(".example.org", true), std::vector<std::string>{});
}

TEST(LinkFinder, AddressOnlyForAllowedSchemes)
{
    // The first three have a scheme that is not allowed, the next two have nothing after the
    // prefix, and the last is empty text.
    for (const char* text :
         {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "http://", "www.", ""})
        EXPECT_TRUE(linkAddress(QByteArrayView(text), true).isEmpty()) << text;
}

TEST(LinkFinder, UrlIsParsedAndChecked)
{
    const auto url = [](const char* text) { return linkUrl(QByteArrayView(text), true); };
    // The space goes straight to linkUrl here, which encodes it as %20 rather than ending the
    // address at it, and the www prefix gains its http scheme.
    EXPECT_EQ(url("www.a.org/x y").toEncoded(), QByteArray("http://www.a.org/x%20y"));
    // Scheme and host come out in lower case, while the quote and the angle brackets after the
    // host are kept in percent-encoded form.
    EXPECT_EQ(url("HTTPS://A.org/\"<q>").toEncoded(), QByteArray("https://a.org/%22%3Cq%3E"));
    EXPECT_EQ(url("https://de.example.org/M\xC3\xBCller").toEncoded(),
              QByteArray("https://de.example.org/M%C3%BCller"));
    EXPECT_FALSE(url("javascript:alert(1)").isValid());
    EXPECT_FALSE(url("file:///etc/passwd").isValid());
    EXPECT_FALSE(url("http://").isValid());
}

// The href made without parsing is the one QUrl makes, and QUrl takes what it cannot.
TEST(LinkFinder, HrefAgreesWithTheParsedUrl)
{
    for (const char* text :
         {"http://example.org/page", "HTTPS://example.org:8080/a?b=1&c=%2F#top",
          "www.example.com/x_(y)", "ftp://files.example.net/pub/a-1.0.tar.gz",
          "http://a.org/x?a='2'&b=1%", "http://Example.ORG/A",
          "https://de.example.org/M\xC3\xBCller", "http://a.org/[x]", "http://user@a.org/",
          "http://a.org:x/", "http://.a.org/", "https://en.example.org/wiki/Log_(file)",
          "http://a.org/~me/*+,;=!$"}) {
        const QByteArrayView view(text);
        const QUrl url = linkUrl(view, true);
        // Where linkUrl gives no valid URL, the href has to be empty, so the two ways must also
        // agree on what they refuse.
        EXPECT_EQ(quvix::linkHref(view, true), url.isValid() ? url.toEncoded() : QByteArray())
            << text;
    }
    EXPECT_TRUE(quvix::linkHref(QByteArrayView("javascript:alert(1)"), true).isEmpty());
}
