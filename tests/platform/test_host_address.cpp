/*
 * Checks how HostAddress::parse turns typed text into a host name, a port and a secure flag, and
 * with which message it refuses bad text. A single table drives the test: each row pairs an input
 * with either the expected address or the expected refusal. Both outcomes are compared for each
 * row, so an accepted input must also leave no message.
 */
#include "Failure.h"
#include "HostAddress.h"

#include <gtest/gtest.h>

#include <optional>

using quvix::HostAddress;

namespace {

TEST(HostAddress, ParsesEveryFormAndRefusesTheRest)
{
    struct Case
    {
        QString text;
        std::optional<HostAddress> host; // none: refused with message
        QString message;
    };
    // Reads the name as UTF-8, so the row for bücher.example expects the umlaut kept as typed, not
    // an ASCII encoding of it.
    const auto host = [](const char* name, quint16 port, bool secure) {
        return std::optional<HostAddress>(HostAddress{QString::fromUtf8(name), port, secure});
    };
    const Case cases[] = {
        {QStringLiteral("update.example"), host("update.example", 80, false), {}},
        {QStringLiteral("update.example:8080"), host("update.example", 8080, false), {}},
        {QStringLiteral("127.0.0.1:1"), host("127.0.0.1", 1, false), {}},
        {QStringLiteral("localhost:65535"), host("localhost", 65535, false), {}},
        {QStringLiteral("https://update.example"), host("update.example", 443, true), {}},
        {QStringLiteral("HTTPS://update.example:8443"), host("update.example", 8443, true), {}},
        {QStringLiteral("[::1]"), host("::1", 80, false), {}},
        {QStringLiteral("[::1]:8080"), host("::1", 8080, false), {}},
        {QStringLiteral("https://[2001:db8::1]"), host("2001:db8::1", 443, true), {}},
        {QStringLiteral("2001:db8::1"), host("2001:db8::1", 80, false), {}},
        {QStringLiteral("bücher.example"), host("bücher.example", 80, false), {}},
        {QString(), std::nullopt, QStringLiteral("No host name given.")},
        {QStringLiteral("https://"), std::nullopt, QStringLiteral("No host name given.")},
        {QStringLiteral(":80"), std::nullopt, QStringLiteral("No host name given.")},
        {QStringLiteral("https://h/x"), std::nullopt,
         QStringLiteral("Invalid host name https://h/x.")},
        {QStringLiteral("http://h"), std::nullopt,
         QStringLiteral("Invalid port in host name http://h.")},
        {QStringLiteral("[::1"), std::nullopt, QStringLiteral("Invalid host name [::1.")},
        {QStringLiteral("[::1]x"), std::nullopt, QStringLiteral("Invalid host name [::1]x.")},
        {QStringLiteral("127.0.0.1:99999"), std::nullopt,
         QStringLiteral("Invalid port in host name 127.0.0.1:99999.")},
        {QStringLiteral("127.0.0.1:"), std::nullopt,
         QStringLiteral("Invalid port in host name 127.0.0.1:.")},
        {QStringLiteral("https://h:0"), std::nullopt,
         QStringLiteral("Invalid port in host name https://h:0.")},
        {QStringLiteral("h:-1"), std::nullopt, QStringLiteral("Invalid port in host name h:-1.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::optional<HostAddress> parsed;
        QString failure;
        try {
            // A throw skips the assignment, so parsed stays empty and matches the nullopt of a
            // refused row.
            parsed = HostAddress::parse(c.text);
        } catch (const quvix::Failure& f) {
            failure = f.message();
        }
        EXPECT_EQ(parsed, c.host);
        EXPECT_EQ(failure, c.message);
    }
}

} // namespace
