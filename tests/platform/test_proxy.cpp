// The proxy rules, and requests through a real proxy (tinyproxy) on loopback.

#include "Failure.h"
#include "HttpClient.h"
#include "LoopbackServer.h"
#include "Proxy.h"
#include "RawServer.h"
#include "TestCertificates.h"
#include "TinyProxy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

using quvix::HostAddress;
using quvix::HttpClient;
using quvix::ProxyServer;
using quvix::ProxySetting;

namespace {

// Sets environment variables for one scope and puts the earlier values back.
class Environment
{
public:
    Environment(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const char* name : kNames) {
            saved_[name] =
                qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
            qunsetenv(name);
        }
        for (const auto& [name, value] : values)
            qputenv(name, value);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    static constexpr const char* kNames[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                             "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                             "no_proxy",    "NO_PROXY"};
    std::map<std::string, std::optional<QByteArray>> saved_;
};

// The proxy's "host:port" for a request, or "direct".
[[maybe_unused]] QString proxyOf(const ProxySetting& setting, const char* scheme, const char* host)
{
    const std::optional<ProxyServer> proxy =
        setting.proxyFor(QString::fromLatin1(scheme), QString::fromLatin1(host));
    return proxy ? proxy->shown() : QStringLiteral("direct");
}

template <typename Call> std::optional<QString> failureOf(Call&& call)
{
    try {
        call();
    } catch (const quvix::Failure& f) {
        return f.message();
    }
    return std::nullopt;
}

std::set<std::string> headerLines(const std::string& raw)
{
    std::istringstream in(raw);
    std::string line;
    std::getline(in, line); // the request line
    std::set<std::string> headers;
    while (std::getline(in, line) && line != "\r")
        headers.insert(line);
    return headers;
}

} // namespace

TEST(ProxyRules, NoProxyAsCurlReadsIt)
{
    struct Case
    {
        const char* list;
        const char* host;
        bool direct;
    } const cases[] = {
        {"*", "updates.example.org", true},
        {"example.org", "example.org", true},
        {"example.org", "updates.example.org", true},
        {".example.org", "updates.example.org", true},
        {"example.org", "badexample.org", false},
        {"example.org", "example.org.evil.test", false},
        {"EXAMPLE.org", "Updates.Example.ORG.", true},
        {"a.test, b.test", "b.test", true},
        {"a.test b.test", "b.test", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"10.0.0.0/8", "10.1.2.3", true},
        {"10.0.0.0/8", "11.1.2.3", false},
        {"::1", "::1", true},
        {"[::1]", "[::1]", true},
        {"fd00::/8", "fd12::5", true},
        {"localhost", "127.0.0.1", false},
        {"", "example.org", false},
        {"*.example.org", "a.example.org", false}, // no wildcards in curl's list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.host);
        EXPECT_EQ(quvix::NoProxyMatches(QString::fromLatin1(c.list), QString::fromLatin1(c.host)),
                  c.direct);
    }
}

TEST(ProxyRules, WinHttpListsAndBypasses)
{
    const QString perScheme = QStringLiteral("http=web:8080;https=secure:8443 ftp=files:21");
    EXPECT_EQ(quvix::WinHttpProxyFor(perScheme, QStringLiteral("http")),
              QStringLiteral("web:8080"));
    EXPECT_EQ(quvix::WinHttpProxyFor(perScheme, QStringLiteral("https")),
              QStringLiteral("secure:8443"));
    EXPECT_EQ(quvix::WinHttpProxyFor(QStringLiteral("http=web:8080"), QStringLiteral("https")),
              QString());
    EXPECT_EQ(quvix::WinHttpProxyFor(QStringLiteral("all:3128"), QStringLiteral("https")),
              QStringLiteral("all:3128"));
    EXPECT_EQ(quvix::WinHttpProxyFor(QString(), QStringLiteral("http")), QString());

    struct Case
    {
        const char* list;
        const char* host;
        bool bypassed;
    } const cases[] = {
        {"<local>", "intranet", true},
        {"<local>", "updates.example.org", false},
        {"<local>", "127.0.0.1", false},
        {"*.example.org", "updates.example.org", true},
        {"*.example.org", "example.org", false},
        {"10.*;<local>", "10.1.2.3", true},
        {"10.*;<local>", "110.1.2.3", false},
        {"UPDATES.example.org", "updates.EXAMPLE.org", true},
        {"", "updates.example.org", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.host);
        EXPECT_EQ(quvix::WinHttpBypasses(QString::fromLatin1(c.list), QString::fromLatin1(c.host)),
                  c.bypassed);
    }
}

TEST(ProxyRules, SettingsAndAddresses)
{
    EXPECT_EQ(ProxySetting::parse(QString(), QStringLiteral("Proxy")).kind(),
              ProxySetting::Kind::System);
    EXPECT_EQ(ProxySetting::parse(QStringLiteral(" System "), QStringLiteral("Proxy")).kind(),
              ProxySetting::Kind::System);
    EXPECT_EQ(ProxySetting::parse(QStringLiteral("none"), QStringLiteral("Proxy")).kind(),
              ProxySetting::Kind::None);

    struct Case
    {
        const char* text;
        const char* shown; // nullptr: not an address
        const char* user;
        const char* password;
    } const cases[] = {
        {"http://proxy.example:3128", "proxy.example:3128", "", ""},
        {"HTTP://proxy.example:3128/", "proxy.example:3128", "", ""},
        {"proxy.example:3128", "proxy.example:3128", "", ""},
        {"proxy.example", "proxy.example:1080", "", ""},
        {"http://[::1]:8080", "[::1]:8080", "", ""},
        {"http://me:s%40cret@127.0.0.1:3128", "127.0.0.1:3128", "me", "s@cret"},
        {"socks5://127.0.0.1:1080", nullptr, "", ""},
        {"https://127.0.0.1:3128", nullptr, "", ""},
        {"http://127.0.0.1:99999", nullptr, "", ""},
        {"http://127.0.0.1:3128/path", nullptr, "", ""},
        {"http://", nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ProxyServer> parsed =
            quvix::ParseProxyAddress(QString::fromLatin1(c.text));
        ASSERT_EQ(parsed.has_value(), c.shown != nullptr);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->shown(), QString::fromLatin1(c.shown));
        EXPECT_EQ(parsed->user, QString::fromLatin1(c.user));
        EXPECT_EQ(parsed->password, QString::fromLatin1(c.password));
    }

    // A setting that is no address is refused without quoting it: it may hold a password.
    const std::optional<QString> refused = failureOf([] {
        ProxySetting::parse(QStringLiteral("ftp://me:hunter2@proxy:21"), QStringLiteral("--proxy"));
    });
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, QStringLiteral("--proxy is not a proxy setting: give system, none or "
                                       "http://[user:password@]host:port."));
}

// On Windows the system setting is the user's WinHTTP one (WinHttpListsAndBypasses).
#ifndef Q_OS_WIN
TEST(ProxyRules, TheSystemSettingReadsTheEnvironmentAsCurlDoes)
{
    const ProxySetting system = ProxySetting::system();
    {
        Environment env({});
        EXPECT_EQ(proxyOf(system, "http", "example.org"), QStringLiteral("direct"));
    }
    {
        // HTTP_PROXY in capitals may come from a request header in a CGI program: not read.
        Environment env({{"HTTP_PROXY", "http://upper:1"}, {"https_proxy", "secure:2"}});
        EXPECT_EQ(proxyOf(system, "http", "example.org"), QStringLiteral("direct"));
        EXPECT_EQ(proxyOf(system, "https", "example.org"), QStringLiteral("secure:2"));
    }
    {
        Environment env({{"http_proxy", "plain:1"},
                         {"HTTPS_PROXY", "secure:2"},
                         {"ALL_PROXY", "every:3"},
                         {"NO_PROXY", "inside.test"}});
        EXPECT_EQ(proxyOf(system, "http", "example.org"), QStringLiteral("plain:1"));
        EXPECT_EQ(proxyOf(system, "https", "example.org"), QStringLiteral("secure:2"));
        EXPECT_EQ(proxyOf(system, "http", "a.inside.test"), QStringLiteral("direct"));
    }
    {
        Environment env({{"all_proxy", "every:3"}, {"no_proxy", "*"}});
        EXPECT_EQ(proxyOf(system, "https", "example.org"), QStringLiteral("direct"));
    }
    {
        Environment env({{"all_proxy", "every:3"}});
        EXPECT_EQ(proxyOf(system, "https", "example.org"), QStringLiteral("every:3"));
        EXPECT_EQ(proxyOf(ProxySetting::none(), "https", "example.org"), QStringLiteral("direct"));
    }
    {
        Environment env({{"https_proxy", "socks5://me:hunter2@127.0.0.1:1080"}});
        const std::optional<QString> refused =
            failureOf([&] { proxyOf(system, "https", "example.org"); });
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->contains(QStringLiteral("hunter2")));
        EXPECT_TRUE(refused->startsWith(QStringLiteral("https_proxy is not a proxy address")));
    }
}
#endif

// Requests through tinyproxy to loopback servers of the test's own.
class ProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TINYPROXY();
        raw_.set("/hello", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        ASSERT_NE(raw_.start(), 0);
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(authority_.writeAuthority(path("authority.pem")));
        ASSERT_TRUE(authority_.issue({"IP:127.0.0.1"}, path("good.pem"), path("good.key")));
        ASSERT_TRUE(stranger_.issue({"IP:127.0.0.1"}, path("stranger.pem"), path("stranger.key")));
        trust_.emplace(path("authority.pem"));
    }

    std::string path(const char* name) const
    {
        return dir_.filePath(QString::fromLatin1(name)).toStdString();
    }

    std::unique_ptr<LoopbackServer> tlsServer(const std::string& stem)
    {
        auto server = std::make_unique<LoopbackServer>(std::make_unique<httplib::SSLServer>(
            path((stem + ".pem").c_str()).c_str(), path((stem + ".key").c_str()).c_str()));
        EXPECT_TRUE(server->server().is_valid());
        server->server().Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
            const std::lock_guard lock(mutex_);
            tlsHeaders_ = req.headers;
            res.set_content("hello over tls", "text/plain");
        });
        server->server().Get(
            "/407", [](const httplib::Request&, httplib::Response& res) { res.status = 407; });
        server->start();
        return server;
    }

    static ProxySetting through(const TinyProxy& proxy, const char* credentials = "")
    {
        return ProxySetting::parse(
            QStringLiteral("http://%1%2").arg(QString::fromLatin1(credentials), proxy.address()),
            QStringLiteral("Proxy"));
    }

    QString rawHost() const { return QString::fromStdString(raw_.hostAndPort()); }

    RawServer raw_;
    QTemporaryDir dir_;
    TestCertificates authority_;
    TestCertificates stranger_{"Somebody Else's Authority"};
    std::optional<TrustedAuthorityFile> trust_;
    std::mutex mutex_;
    httplib::Headers tlsHeaders_;
};

TEST_F(ProxyTest, HttpGoesThroughTheProxyAndOnlyTheClientsHeadersReachTheHost)
{
    TinyProxy proxy("user", "hunter2");
    ASSERT_TRUE(proxy.ready());
    HttpClient client;
    client.setProxy(through(proxy, "user:hunter%32@"));
    std::vector<QString> statuses;
    QObject::connect(&client, &HttpClient::status,
                     [&](const QString& text) { statuses.push_back(text); });
    client.setHost(HostAddress::parse(rawHost()));
    client.connectToHost();
    EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("ok"));
    client.disconnectFromHost();
    EXPECT_EQ(proxy.requests(), 1);
    EXPECT_EQ(statuses.front(), QStringLiteral("Resolving hostname 127.0.0.1."));
    for (const QString& status : statuses)
        EXPECT_FALSE(status.contains(QStringLiteral("hunter"))) << status.toStdString();

    ASSERT_EQ(raw_.requests().size(), 1u);
    const std::set<std::string> headers = headerLines(raw_.requests()[0]);
    for (const std::string& expected :
         {"Host: " + raw_.hostAndPort() + "\r",
          std::string("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r"),
          std::string("Accept: text/html, */*\r"), std::string("Content-Type: text/html\r"),
          std::string("Accept-Encoding: identity\r")})
        EXPECT_EQ(headers.count(expected), 1u) << expected;
    // What the proxy adds is its own (Via, Connection); nothing meant for it goes on.
    for (const std::string& line : headers) {
        EXPECT_NE(line.rfind("Proxy-", 0), 0u) << line;
        EXPECT_EQ(line.find("Authorization"), std::string::npos) << line;
    }
}

TEST_F(ProxyTest, HttpsGoesThroughATunnelWithTheHostsCertificateChecked)
{
    TinyProxy proxy("user", "secret");
    ASSERT_TRUE(proxy.ready());
    const auto good = tlsServer("good");
    HttpClient client;
    client.setProxy(through(proxy, "user:secret@"));
    client.setHost(HostAddress::parse(QStringLiteral("https://127.0.0.1:%1").arg(good->port())));
    EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("hello over tls"));
    EXPECT_EQ(proxy.requests(), 1);
    const QByteArray connect = "CONNECT 127.0.0.1:" + QByteArray::number(good->port());
    EXPECT_TRUE(proxy.log().contains(connect));
    {
        // Through the tunnel the host sees the client's headers and nothing else.
        const std::lock_guard lock(mutex_);
        std::set<std::string> names;
        for (const auto& [name, value] : tlsHeaders_) {
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                name != "LOCAL_PORT")
                names.insert(name);
        }
        const std::set<std::string> expected = {"Host", "User-Agent", "Accept", "Content-Type",
                                                "Accept-Encoding"};
        EXPECT_EQ(names, expected);
    }

    // Through the tunnel a 407 is the host's own reply, not the proxy's.
    try {
        client.get(QStringLiteral("/407"));
        ADD_FAILURE() << "no failure";
    } catch (const quvix::StatusFailure& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("407 Proxy Authentication Required"));
    }

    // The certificate is the host's, checked end to end: the proxy vouches for nothing.
    const auto stranger = tlsServer("stranger");
    client.setHost(
        HostAddress::parse(QStringLiteral("https://127.0.0.1:%1").arg(stranger->port())));
    const std::optional<QString> refused = failureOf([&] { client.get(QStringLiteral("/hello")); });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith(QStringLiteral("The certificate of 127.0.0.1 was refused: ")))
        << refused->toStdString();
}

TEST_F(ProxyTest, TheSystemSettingFollowsTheEnvironmentAndItsExceptions)
{
    TinyProxy proxy;
    ASSERT_TRUE(proxy.ready());
    const QByteArray address = "http://" + proxy.address().toLatin1();
    const auto run = [&](const ProxySetting& setting) {
        HttpClient client;
        client.setProxy(setting);
        client.setHost(HostAddress::parse(rawHost()));
        EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("ok"));
        return proxy.requests();
    };
    {
        Environment env({{"http_proxy", address.constData()}});
        EXPECT_EQ(run(ProxySetting::system()), 1);
        EXPECT_EQ(run(ProxySetting::none()), 1); // none bypasses it
    }
    {
        Environment env({{"ALL_PROXY", address.constData()}, {"no_proxy", "localhost,127.0.0.1"}});
        EXPECT_EQ(run(ProxySetting::system()), 1); // no_proxy bypasses it
    }
    {
        Environment env({{"ALL_PROXY", address.constData()}, {"NO_PROXY", "elsewhere.test"}});
        EXPECT_EQ(run(ProxySetting::system()), 2);
    }
    EXPECT_EQ(raw_.requests().size(), 4u);
}

TEST_F(ProxyTest, ARefusingOrAbsentProxyFailsWithItsOwnMessage)
{
    TinyProxy proxy("user", "secret");
    ASSERT_TRUE(proxy.ready());
    const auto good = tlsServer("good");
    const QString refused =
        QStringLiteral("The proxy %1 refused the request: ").arg(proxy.address());
    const QString askedFor = refused + QStringLiteral("407 Proxy Authentication Required.");
    // tinyproxy answers wrong credentials with a 401 of its own; through a tunnel that
    // is plainly the proxy's, in a plain request it reads as the host's.
    const QString wrong = refused + QStringLiteral("401 Unauthorized.");
    struct Case
    {
        const char* credentials;
        bool secure;
        QString message;
        bool beforeTheHost; // a ConnectionFailure
    } const cases[] = {{"", false, askedFor, true},
                       {"", true, askedFor, true},
                       {"user:wrongpass@", false, QStringLiteral("401 Unauthorized"), false},
                       {"user:wrongpass@", true, wrong, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.credentials) + (c.secure ? " https" : " http"));
        HttpClient client;
        client.setProxy(through(proxy, c.credentials));
        client.setHost(HostAddress::parse(
            c.secure ? QStringLiteral("https://127.0.0.1:%1").arg(good->port()) : rawHost()));
        try {
            client.get(QStringLiteral("/hello"));
            ADD_FAILURE() << "no failure";
        } catch (const quvix::ConnectionFailure& failure) {
            EXPECT_TRUE(c.beforeTheHost);
            EXPECT_EQ(failure.message(), c.message);
        } catch (const quvix::Failure& failure) {
            EXPECT_FALSE(c.beforeTheHost);
            EXPECT_EQ(failure.message(), c.message);
        }
        // The next request works.
        client.setProxy(through(proxy, "user:secret@"));
        EXPECT_FALSE(client.get(QStringLiteral("/hello")).isEmpty());
    }
    EXPECT_EQ(raw_.requests().size(), 2u);

    const int down = TinyProxy::freePort();
    HttpClient client;
    client.setProxy(ProxySetting::parse(QStringLiteral("http://u:hunter2@127.0.0.1:%1").arg(down),
                                        QStringLiteral("Proxy")));
    client.setHost(HostAddress::parse(rawHost()));
    const std::optional<QString> message = failureOf([&] { client.get(QStringLiteral("/hello")); });
    EXPECT_EQ(message, QStringLiteral("The proxy 127.0.0.1:%1 refused the connection.").arg(down));
}
