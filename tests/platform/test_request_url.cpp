/*
 * Runs a table of redirects through quvix::followRedirect and compares both parts of its answer: a
 * row that expects a next address expects no failure text, and a refused one the reverse.
 */
#include "RequestUrl.h"

#include <gtest/gtest.h>

namespace {

// Where a redirect leads, judged without a server: the cases a loopback server would
// need a route each for.
TEST(RequestUrl, RedirectsLeadToWebAddressesWithinTheLimit)
{
    struct Case
    {
        const char* from;
        const char* location;
        // Redirects already followed before this one: 19 still lets one more through, 20 is
        // refused.
        int followed;
        const char* next; // empty when not followed
        QString failure;  // when not followed
    };
    const QString notWeb = QStringLiteral("The server redirected the request to %1, which is no "
                                          "web address.");
    const Case cases[] = {
        {"http://h:8080/a/b?x=1", "/c", 0, "http://h:8080/c", {}},
        {"http://h/a/b/c", "../d?y=2#part", 0, "http://h/a/d?y=2", {}},
        {"http://h/a", "https://other.example:8443/x", 0, "https://other.example:8443/x", {}},
        {"https://h/a", "//other.example/x", 0, "https://other.example/x", {}},
        {"https://h/a", "HTTPS://H/x", 0, "https://h/x", {}},
        {"http://h/a", "/last", 19, "http://h/last", {}},
        {"http://h/a", "", 0, "",
         QStringLiteral("The server redirected the request without saying where to.")},
        {"http://h/a", "/once-more", 20, "", QStringLiteral("Too many redirects.")},
        {"http://h/a", "file:///etc/passwd", 20, "", QStringLiteral("Too many redirects.")},
        {"http://h/a", "file:///etc/passwd", 0, "", notWeb.arg(u"file:///etc/passwd")},
        {"http://h/a", "ftp://h/x", 0, "", notWeb.arg(u"ftp://h/x")},
        {"http://h/a", "http:///x", 0, "", notWeb.arg(u"http:///x")},
        {"https://h/a", "http://h/x", 0, "",
         QStringLiteral("The server redirected a secure request to http://h/x, which is not "
                        "secure.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
        const quvix::Redirect redirect = quvix::followRedirect(QUrl(QString::fromLatin1(c.from)),
                                                               QByteArray(c.location), c.followed);
        EXPECT_EQ(redirect.failure, c.failure);
        // A refused redirect must leave next empty, since its encoded form is compared with the
        // row's empty string.
        EXPECT_EQ(redirect.next.toEncoded(), QByteArray(c.next));
    }
}

} // namespace
