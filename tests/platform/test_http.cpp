/*
 * Runs HttpClient against servers started inside the test process and checks what goes out, what
 * comes back and what the client reports on the way. Server handlers record the request or steer
 * the reply on their own threads, while the test thread waits in get() and compares afterwards. A
 * test calls setHost() first, then optionally connectToHost(), then get(), which connects by
 * itself when needed. Events gathers the client's signals, and failureOf() turns a thrown Failure
 * into its message, so that success and failure are compared alike. The fixtures provide a plain
 * and a TLS environment, and the HttpWire tests mostly use RawServer, where the exact request
 * lines and the number of connections can be seen.
 */
#include "Failure.h"
#include "HttpClient.h"
#include "LoopbackServer.h"
#include "RawServer.h"
#include "TestCertificates.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using quvix::HostAddress;
using quvix::HttpClient;

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// What the client reported through its signals during one test.
struct Events
{
    std::vector<QString> statuses;
    // One entry for each workBegin, holding the size the client expects; zero or less stands for a
    // size the server did not announce.
    std::vector<qint64> begins;
    // Running totals as reported by the work signal, not the sizes of the single pieces.
    std::vector<qint64> counts;
    int ends = 0;

    // The lambdas hold this and are connected without a context object, so the connections last as
    // long as the client. The Events must therefore stay where it is while the client can still
    // emit. It records only what is emitted after its construction.
    explicit Events(HttpClient& client)
    {
        QObject::connect(&client, &HttpClient::status,
                         [this](const QString& t) { statuses.push_back(t); });
        QObject::connect(&client, &HttpClient::workBegin,
                         [this](HttpClient::WorkMode m, qint64 expected) {
                             EXPECT_EQ(m, HttpClient::WorkMode::Read);
                             begins.push_back(expected);
                         });
        QObject::connect(&client, &HttpClient::work, [this](HttpClient::WorkMode m, qint64 n) {
            EXPECT_EQ(m, HttpClient::WorkMode::Read);
            counts.push_back(n);
        });
        QObject::connect(&client, &HttpClient::workEnd, [this](HttpClient::WorkMode) { ++ends; });
    }
};

// The message of the Failure that call throws, or nothing when it succeeds.
template <typename Call> std::optional<QString> failureOf(Call&& call)
{
    // Only a Failure, or a type derived from it such as ConnectionFailure, becomes a value. Any
    // other exception passes through and fails the test.
    try {
        call();
    } catch (const quvix::Failure& f) {
        return f.message();
    }
    return std::nullopt;
}

// Builds test data in which a shifted or swapped block shows up. The term i * 7 alone repeats
// every 256 bytes; i / 251 moves it on, so byte 0 is 0 but byte 256 is (1792 + 1) & 0xff = 1.
std::string pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return data;
}

// Fixture with a plain HTTP server that has the common routes. The handlers run on server threads
// and leave the last request's headers and target in the fields below, so both sides take mutex_
// before touching them. Only /hello records the headers; /hello and "/a b" record the target.
class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& s = server_.server();
        s.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            headers_ = req.headers;
            target_ = req.target;
            res.set_header("Set-Cookie", "session=secret");
            res.set_content("hello, world", "text/plain");
        });
        // The route is matched against the decoded path, so a request for /a%20b ends up here,
        // while req.target keeps the form that was sent.
        s.Get("/a b", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            target_ = req.target;
            res.set_content("spaced", "text/plain");
        });
        server_.addFaultRoutes();
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/hello", 301);
        });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                    // The provider is called again after each piece until it reports done. Offsets
                    // 0, 10000 and 20000 give 10000 times 'a', 'b' and 'c'; at 30000 the body
                    // ends. No total size is announced, which is what the tests of unknown sizes
                    // need.
                    if (offset >= 30000) {
                        sink.done();
                        return true;
                    }
                    const std::string piece(10000, static_cast<char>('a' + offset / 10000));
                    sink.write(piece.data(), piece.size());
                    return true;
                });
        });
        port_ = server_.start();
    }

    std::string header(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        const auto it = headers_.find(name);
        return it == headers_.end() ? std::string("<none>") : it->second;
    }

    QString host() const { return qs(server_.hostAndPort()); }

    LoopbackServer server_;
    int port_ = 0;
    std::mutex mutex_;
    httplib::Headers headers_;
    std::string target_;
};

TEST_F(HttpClientTest, SendsTheRequestHeadersAndReturnsTheBody)
{
    HttpClient client;
    client.setHost(HostAddress::parse(host()));
    client.connectToHost();
    // Connected means that the host has been set up and its name looked up. No socket has to be
    // open yet: the wire test below finds no accepted connection at this point.
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("hello, world"));

    EXPECT_EQ(header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(header("Accept"), "text/html, */*");
    EXPECT_EQ(header("Content-Type"), "text/html");
    EXPECT_EQ(header("Host"), server_.hostAndPort());

    // The cookie the first reply set is neither kept nor sent back.
    EXPECT_EQ(client.get(QStringLiteral("hello?a=b")), QByteArrayLiteral("hello, world"));
    // The second request replaced headers_ as a whole, so this looks at what was sent after the
    // reply that set the cookie.
    EXPECT_EQ(header("Cookie"), "<none>");
    {
        std::lock_guard lock(mutex_);
        // The document was given as "hello?a=b"; the client puts the missing slash in front and
        // leaves the query as it is.
        EXPECT_EQ(target_, "/hello?a=b");
    }
    // A typed escape is sent as typed; a blank is escaped.
    EXPECT_EQ(client.get(QStringLiteral("/a%20b")), QByteArrayLiteral("spaced"));
    EXPECT_EQ(client.get(QStringLiteral("/a b")), QByteArrayLiteral("spaced"));
    {
        std::lock_guard lock(mutex_);
        // This is the target of the second request, the one with the blank. For the first, the
        // body is proof enough: an escape that was escaped again would arrive as /a%2520b, decode
        // to /a%20b and miss the route.
        EXPECT_EQ(target_, "/a%20b");
    }
    client.disconnectFromHost();
    EXPECT_FALSE(client.isConnected());
}

TEST_F(HttpClientTest, ReportsStatusAndWorkEvents)
{
    // 3145745 bytes: large enough to arrive in many pieces, and odd, so that the last piece does
    // not fill a buffer whose size is a power of two.
    const std::string data = pattern(3 * 1024 * 1024 + 17);
    server_.server().Get("/data", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(data, "application/octet-stream");
    });
    HttpClient client;
    Events events(client);
    client.setHost(HostAddress::parse(host()));
    client.connectToHost();
    const QByteArray body = client.get(QStringLiteral("/data"));
    client.disconnectFromHost();

    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both bodies of three
    // megabytes.
    EXPECT_TRUE(body == QByteArray::fromStdString(data));
    // The list is compared as a whole, so a status that is repeated, missing or out of order fails
    // the test, and so does one that get() adds.
    const std::vector<QString> expected{
        QStringLiteral("Resolving hostname 127.0.0.1."), QStringLiteral("Connecting to 127.0.0.1."),
        QStringLiteral("Connected."), QStringLiteral("Disconnecting."),
        QStringLiteral("Disconnected.")};
    EXPECT_EQ(events.statuses, expected);
    ASSERT_EQ(events.begins.size(), 1u);
    EXPECT_EQ(events.begins[0], static_cast<qint64>(data.size()));
    // back() on an empty vector is undefined, so the test has to stop here if no count was
    // reported.
    ASSERT_FALSE(events.counts.empty());
    // Totals must grow strictly: a signal that repeats the previous count fails too. With a single
    // count the loop has nothing to compare.
    for (size_t i = 1; i < events.counts.size(); ++i)
        EXPECT_LT(events.counts[i - 1], events.counts[i]);
    EXPECT_EQ(events.counts.back(), static_cast<qint64>(data.size()));
    EXPECT_EQ(events.ends, 1);
}

TEST_F(HttpClientTest, UnannouncedSizeGivesNoExpectedCount)
{
    HttpClient client;
    Events events(client);
    client.setHost(HostAddress::parse(host()));
    // get() connects by itself when it has to.
    const QByteArray body = client.get(QStringLiteral("/chunked"));
    EXPECT_EQ(body, QByteArray(10000, 'a') + QByteArray(10000, 'b') + QByteArray(10000, 'c'));
    ASSERT_EQ(events.begins.size(), 1u);
    // A chunked reply has no Content-Length. Either 0 or -1 passes here; the redirect test below
    // pins the value to -1.
    EXPECT_LE(events.begins[0], 0);
    ASSERT_FALSE(events.counts.empty());
    EXPECT_EQ(events.counts.back(), 30000);
}

TEST_F(HttpClientTest, FollowsRedirectsAlsoToAnotherPort)
{
    LoopbackServer other;
    other.server().Get("/elsewhere", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://" + server_.hostAndPort() + "/moved", 302);
    });
    other.start();

    HttpClient client;
    client.setHost(HostAddress::parse(qs(other.hostAndPort())));
    client.connectToHost();
    // other:/elsewhere -> this:/moved -> this:/hello
    EXPECT_EQ(client.get(QStringLiteral("/elsewhere")), QByteArrayLiteral("hello, world"));
    // The fixture's server saw only the later hops, so this shows that the client's own headers
    // are sent again after a redirect to another port.
    EXPECT_EQ(header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
}

TEST_F(HttpClientTest, FollowsEveryRedirectKindButOnlyToWebAddresses)
{
    auto& s = server_.server();
    for (int code : {301, 302, 303, 307, 308}) {
        // The code is captured by value, because the loop variable is gone by the time a request
        // calls the handler.
        s.Get("/r" + std::to_string(code), [code](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/hello", code);
        });
    }
    // The redirect announces an empty body; the final reply announces none.
    s.Get("/to-chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/chunked", 302);
    });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd", 302);
    });

    HttpClient client;
    client.setHost(HostAddress::parse(host()));
    for (const char* document : {"/r301", "/r302", "/r303", "/r307", "/r308"})
        EXPECT_EQ(client.get(QString::fromLatin1(document)), QByteArrayLiteral("hello, world"))
            << document;
    // Created only now, so that the five redirected requests above leave no entries in it.
    Events events(client);
    EXPECT_EQ(client.get(QStringLiteral("/to-chunked")).size(), 30000);
    // Exactly one entry, with an unknown size. The redirect's own reply must neither count as a
    // transfer nor lend its length of 0 to the final one.
    EXPECT_EQ(events.begins, std::vector<qint64>{-1});

    QByteArray received;
    QBuffer sink(&received);
    sink.open(QIODevice::WriteOnly);
    // The refusal has to come before anything is opened or written: the message names the target,
    // and the sink stays empty.
    EXPECT_EQ(failureOf([&] { client.get(QStringLiteral("/to-file"), sink); }),
              QStringLiteral("The server redirected the request to file:///etc/passwd, which is "
                             "no web address."));
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(HttpClientTest, FailuresHaveClearMessagesAndTheNextRequestWorks)
{
    struct Case
    {
        const char* document;
        QString message;
    };
    const Case cases[] = {
        {"/404", QStringLiteral("404 Not Found")},
        {"/500", QStringLiteral("500 Internal Server Error")},
        {"/halfway", QStringLiteral("The server closed the connection before the transfer "
                                    "was complete.")},
        {"/loop", QStringLiteral("Too many redirects.")},
    };
    HttpClient client;
    client.setHost(HostAddress::parse(host()));
    client.connectToHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        // Each case has a new sink. A transfer that breaks off halfway may leave the part that did
        // arrive, so the check below rules out only the text of an error page and does not ask for
        // an empty sink.
        QByteArray received;
        QBuffer sink(&received);
        sink.open(QIODevice::WriteOnly);
        EXPECT_EQ(failureOf([&] { client.get(QString::fromLatin1(c.document), sink); }), c.message);
        // An error page never passes for the document.
        EXPECT_FALSE(received.contains("error page body"));
        EXPECT_FALSE(client.isBusy());
        // The same client goes on without being reset, so anything a failed transfer left behind
        // would show here or in the next case.
        EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("hello, world"));
    }
}

TEST_F(HttpClientTest, ConnectFailuresHaveClearMessages)
{
    // A port that was just in use and is free again: the server is destroyed at the end of the
    // block, so a connection to its port is refused, provided nothing else takes the port in the
    // meantime.
    int refusedPort = 0;
    {
        LoopbackServer gone;
        refusedPort = gone.start();
    }
    struct Case
    {
        QString host;
        QString message;
        bool atConnect; // connectToHost() fails; otherwise the request's connection does
    };
    // An address in digits needs no name look-up, so connectToHost() succeeds and the refusal
    // appears only with the request. Names under .invalid are reserved and never resolve, so there
    // the look-up itself fails, with or without a port, and the message leaves the port out.
    const Case cases[] = {
        {QStringLiteral("127.0.0.1:%1").arg(refusedPort), QStringLiteral("Connection refused."),
         false},
        {QStringLiteral("nonexistent.invalid"),
         QStringLiteral("Host not found: nonexistent.invalid."), true},
        {QStringLiteral("nonexistent.invalid:8080"),
         QStringLiteral("Host not found: nonexistent.invalid."), true},
    };
    HttpClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        client.setHost(HostAddress::parse(c.host));
        EXPECT_EQ(failureOf([&] { client.connectToHost(); }),
                  c.atConnect ? std::optional<QString>(c.message) : std::nullopt);
        // A request fails the same way, connecting first or not, and the client is
        // disconnected afterwards.
        for (bool connectFirst : {true, false}) {
            // The inner try only notes the type of the exception and throws it on, so that
            // failureOf() still gets the message to compare.
            bool connectionFailure = false;
            EXPECT_EQ(failureOf([&] {
                          try {
                              if (connectFirst)
                                  client.connectToHost();
                              // For the names that cannot be found, connectToHost() has already
                              // thrown when connectFirst is true, and this line is not reached.
                              // When it is false, get() has to report the same failure from its
                              // own look-up.
                              client.get(QStringLiteral("/hello"));
                          } catch (const quvix::ConnectionFailure&) {
                              connectionFailure = true;
                              throw;
                          }
                      }),
                      c.message);
            // The two kinds of failure differ in type: a refused port gives a ConnectionFailure,
            // an unknown name a Failure that is not one.
            EXPECT_EQ(connectionFailure, !c.atConnect);
            EXPECT_FALSE(client.isConnected());
        }
    }
    client.setHost(HostAddress::parse(host()));
    client.connectToHost();
    EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("hello, world"));
}

TEST_F(HttpClientTest, WindowKeepsRunningWhileTheServerIsSlow)
{
    // The server answers only once the test's own timer has fired, which can only
    // happen while the client waits in an event loop that runs it.
    std::atomic<int> ticks{0};
    server_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        // Waits for three ticks, but for no more than 1000 times 10 ms, about ten seconds. If the
        // client blocked the test thread, the timer could not fire; the handler would then give up
        // and send the other text, so the test fails instead of hanging.
        for (int i = 0; i < 1000 && ticks.load() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(ticks.load() >= 3 ? "on time" : "timer never ran", "text/plain");
    });
    QTimer timer;
    timer.setInterval(1);
    // Counts on the test thread while the handler reads on a server thread, hence the atomic.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    HttpClient client;
    client.setHost(HostAddress::parse(host()));
    EXPECT_EQ(client.get(QStringLiteral("/slow")), QByteArrayLiteral("on time"));
    EXPECT_GE(ticks.load(), 3);
}

TEST_F(HttpClientTest, StreamsTheBodyIntoAFileAsItArrives)
{
    // The second half is sent only once the first half is on disk.
    constexpr size_t half = 2 * 1024 * 1024;
    const std::string data = pattern(2 * half);
    std::atomic<bool> firstHalfOnDisk{false};
    server_.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(data.size(), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     // At offset 0 the first half goes out at once. From 2 MiB on
                                     // the handler holds back until the flag is set, for about ten
                                     // seconds at most, so that a client that does not stream
                                     // cannot hang the test.
                                     if (offset >= half) {
                                         for (int i = 0; i < 1000 && !firstHalfOnDisk.load(); ++i)
                                             std::this_thread::sleep_for(
                                                 std::chrono::milliseconds(10));
                                     }
                                     // The data is exactly two halves, so this gives 2 MiB at
                                     // offset 0 and again 2 MiB at offset 2 MiB, and it never
                                     // reads past the end of data.
                                     const size_t n = std::min(half, data.size() - offset);
                                     sink.write(data.data() + offset, n);
                                     return true;
                                 });
    });

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));

    HttpClient client;
    QObject::connect(&client, &HttpClient::work, [&](HttpClient::WorkMode, qint64 count) {
        // QFile buffers its writes, so without the flush the size on disk could lag behind the
        // count. The new QFileInfo on each call matters as well, since an existing one may return
        // a cached size.
        file.flush();
        if (count >= static_cast<qint64>(half) && QFileInfo(path).size() >= qint64(half))
            firstHalfOnDisk = true;
    });
    client.setHost(HostAddress::parse(host()));
    client.get(QStringLiteral("/big"), file);
    file.close();
    EXPECT_TRUE(firstHalfOnDisk.load());

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == QByteArray::fromStdString(data));
}

TEST_F(HttpClientTest, RefusesASecondTransferWhileOneRuns)
{
    HttpClient client;
    client.setHost(HostAddress::parse(host()));
    std::optional<QString> nested;
    QObject::connect(&client, &HttpClient::work, [&](HttpClient::WorkMode, qint64) {
        // Tries again only as long as no message is stored, so the first refusal is kept.
        // failureOf() catches the exception inside the slot; it must not travel through Qt's
        // signal emission into the outer transfer.
        if (!nested)
            nested = failureOf([&] { client.get(QStringLiteral("/hello")); });
    });
    // The outer transfer must come out whole although a second one was asked for in the middle of
    // it.
    EXPECT_EQ(client.get(QStringLiteral("/chunked")).size(), 30000);
    EXPECT_EQ(nested, QStringLiteral("Another transfer is still running."));
    EXPECT_FALSE(client.isBusy());
}

TEST_F(HttpClientTest, SinkThatCannotBeWrittenFailsTheTransfer)
{
    QByteArray received;
    QBuffer sink(&received);
    sink.open(QIODevice::ReadOnly); // writes fail
    HttpClient client;
    client.setHost(HostAddress::parse(host()));
    const auto message = failureOf([&] { client.get(QStringLiteral("/hello"), sink); });
    // The message is dereferenced next, so the test must stop here if the transfer succeeded.
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->startsWith(QStringLiteral("Cannot write the received data")));
    // Without a sink argument get() returns the body itself, and the failed write must not affect
    // this next request.
    EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("hello, world"));
}

// The request's lines as they came over the wire: the request line, then the headers
// sorted.
std::pair<std::string, std::set<std::string>> requestLines(const std::string& raw)
{
    std::istringstream in(raw);
    std::string requestLine;
    std::getline(in, requestLine);
    std::set<std::string> headers;
    // getline() cuts at the line feed and leaves the carriage return, so the stored lines end in
    // "\r" and the blank line after the headers reads "\r". That line ends the loop, and a body is
    // not taken in. In the set, identical lines count once.
    for (std::string line; std::getline(in, line) && line != "\r";)
        headers.insert(line);
    return {requestLine, headers};
}

TEST(HttpWire, ExactlyTheClientsHeadersOnOneConnectionPerRequest)
{
    RawServer server;
    server.set("/hello", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nSet-Cookie: a=b\r\n\r\nok");
    server.set("/moved", "HTTP/1.1 302 Found\r\nLocation: /hello\r\nContent-Length: 0\r\n\r\n");
    // start() returns the port, or 0 when it cannot listen.
    ASSERT_NE(server.start(), 0);
    // The environment's proxy is never used.
    qputenv("http_proxy", "http://127.0.0.1:9");
    // Programs read the variable in either spelling, so both are set. A client that obeyed them
    // would send its request to port 9, and the server here would see none.
    qputenv("HTTP_PROXY", "http://127.0.0.1:9");

    HttpClient client;
    client.setHost(HostAddress::parse(QString::fromStdString(server.hostAndPort())));
    client.connectToHost();
    EXPECT_EQ(server.accepted(), 0); // looking the name up opens nothing
    EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("ok"));
    client.disconnectFromHost();
    EXPECT_EQ(server.accepted(), 1);

    // Compared as a complete set: one header more, such as Cookie or Connection, fails just as a
    // missing one does. Accept-Encoding: identity asks for the body uncompressed.
    const std::set<std::string> expected = {
        "Host: " + server.hostAndPort() + "\r",
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r",
        "Accept: text/html, */*\r",
        "Content-Type: text/html\r",
        "Accept-Encoding: identity\r",
    };
    ASSERT_EQ(server.requests().size(), 1u);
    const auto [line, headers] = requestLines(server.requests()[0]);
    EXPECT_EQ(line, "GET /hello HTTP/1.1\r");
    EXPECT_EQ(headers, expected);

    // Each further request and each redirect hop has a connection of its own; the
    // cookie of the first reply is not sent back.
    server.clearRecords();
    EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("ok"));
    EXPECT_EQ(client.get(QStringLiteral("/moved")), QByteArrayLiteral("ok"));
    // One connection for /hello and two for /moved, the redirect and the request it leads to. The
    // earlier connection is not in the count, because clearRecords() has reset it.
    EXPECT_EQ(server.accepted(), 3);
    for (const std::string& request : server.requests())
        EXPECT_EQ(requestLines(request).second, expected);
    // The environment belongs to the whole process, so tests that run later would see these values
    // as well.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
}

TEST(HttpWire, HostHeaderLeavesOutTheDefaultPort)
{
    RawServer server;
    server.set("/hello", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    // Port 80 on an address of the loopback network that nothing else uses.
    if (server.start("127.83.0.1", 80) == 0)
        GTEST_SKIP() << "port 80 cannot be bound here";
    // The host is given without a port, so the client has to supply 80 for the connection and yet
    // leave it out of the header.
    HttpClient client;
    client.setHost(HostAddress::parse(QStringLiteral("127.83.0.1")));
    EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("ok"));
    ASSERT_EQ(server.requests().size(), 1u);
    // The lines are in a set, so the count is 0 or 1. A header that ended in ":80" would be a
    // different line and give 0.
    EXPECT_EQ(requestLines(server.requests()[0]).second.count("Host: 127.83.0.1\r"), 1u);
}

TEST(HttpWire, SilenceEndsTheRequestOnlyWithAStallTimeOut)
{
    RawServer server;
    // The three replies fall silent at different stages: before the first byte, after the status
    // line, and after 3 of 10 announced body bytes. Holding the connection matters, since closing
    // it would give a different failure from the stall.
    server.set("/silent", RawServer::Reply{"", RawServer::Reply::Then::Hold, {}, 0});
    server.set("/status-line",
               RawServer::Reply{"HTTP/1.1 200 OK\r\n", RawServer::Reply::Then::Hold, {}, 0});
    server.set("/half-body", RawServer::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
                                              RawServer::Reply::Then::Hold,
                                              {},
                                              0});
    ASSERT_NE(server.start(), 0);
    HttpClient client;
    EXPECT_EQ(client.stallTimeout(), 0); // by default a request waits as long as it takes
    // The unit is seconds, as the message and the measured times below show.
    client.setStallTimeout(1);
    client.setHost(HostAddress::parse(QString::fromStdString(server.hostAndPort())));
    for (const char* document : {"/silent", "/status-line", "/half-body"}) {
        SCOPED_TRACE(document);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf([&] { client.get(QString::fromLatin1(document)); }),
                  QStringLiteral("The server sent nothing for 1 second."));
        const auto took = std::chrono::steady_clock::now() - start;
        // The lower bound leaves 100 ms of play for the timers. The upper one is wide, so that a
        // slow machine passes and only a request that the time-out does not end is caught.
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(10));
        EXPECT_FALSE(client.isBusy());
    }
}

TEST(HttpWire, InputIsHandledWhileTheNameIsLookedUp)
{
    // A key press posted as the look-up begins reaches its widget before the client
    // goes on to connect: the wait does not hold input back.
    LoopbackServer server;
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    server.start();
    // A widget can be created only once a QApplication exists. It need not be shown, because the
    // event is posted to it directly.
    QLineEdit edit;
    HttpClient client;
    QString typedWhenConnecting;
    // postEvent() only queues the key press and takes ownership of the event. It is delivered when
    // an event loop runs, which here means the client's wait for the name. The text is read as
    // soon as the client reports that it is connecting; a look-up that blocked the thread would
    // leave it empty.
    QObject::connect(&client, &HttpClient::status, [&](const QString& text) {
        if (text.startsWith(QStringLiteral("Resolving hostname")))
            QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_X,
                                                             Qt::NoModifier, QStringLiteral("x")));
        if (text.startsWith(QStringLiteral("Connecting to")))
            typedWhenConnecting = edit.text();
    });
    // A name instead of an address in digits, so that there is something to look up.
    client.setHost(HostAddress::parse(QStringLiteral("localhost:%1").arg(server.port())));
    client.connectToHost();
    EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("hello"));
    EXPECT_EQ(typedWhenConnecting, QStringLiteral("x"));
}

// https: a loopback TLS server whose certificates are made for the test; the test's
// authority is trusted through SSL_CERT_FILE only.
class HttpsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test starts with half
        // of its certificates. The authority file has to be written before trust_ refers to it.
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(authority_.writeAuthority(path("authority.pem")));
        // Good in every respect for both ways of naming the loopback host; the certificates after
        // it each have one flaw.
        ASSERT_TRUE(authority_.issue({"IP:127.0.0.1", "DNS:localhost"}, path("good.pem"),
                                     path("good.key")));
        // Signed by the trusted authority but for another host, so only the check of the name can
        // refuse it.
        ASSERT_TRUE(authority_.issue({"DNS:elsewhere.test"}, path("other-name.pem"),
                                     path("other-name.key")));
        // The address is right but the issuer is unknown, so here only the check of the issuer can
        // refuse it.
        ASSERT_TRUE(stranger_.issue({"IP:127.0.0.1"}, path("stranger.pem"), path("stranger.key")));
        ASSERT_TRUE(authority_.issue({"IP:127.0.0.1"}, path("self.pem"), path("self.key"), true));
        trust_.emplace(path("authority.pem"));
    }

    std::string path(const char* name) const
    {
        return dir_.filePath(QString::fromLatin1(name)).toStdString();
    }

    // A TLS server with the certificate and key named stem.pem and stem.key.
    std::unique_ptr<LoopbackServer> tlsServer(const std::string& stem)
    {
        // The temporary strings behind the c_str() calls live until the end of the whole
        // expression, so the pointers hold while the SSLServer constructor reads the files.
        auto server = std::make_unique<LoopbackServer>(std::make_unique<httplib::SSLServer>(
            path((stem + ".pem").c_str()).c_str(), path((stem + ".key").c_str()).c_str()));
        // False when the certificate or key could not be loaded. ASSERT_TRUE cannot be used here,
        // because it returns without a value and this function has to return the server.
        EXPECT_TRUE(server->server().is_valid());
        // The handler holds this, so the returned server must be destroyed before the fixture. The
        // tests do so by keeping it in a local variable.
        server->server().Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
            ++served_;
            host_ = req.get_header_value("Host");
            res.set_content("hello over tls", "text/plain");
        });
        server->start();
        return server;
    }

    QTemporaryDir dir_;
    TestCertificates authority_;
    TestCertificates stranger_{"Somebody Else's Authority"};
    // Optional because the authority's file exists only after SetUp() has written it.
    std::optional<TrustedAuthorityFile> trust_;
    // Counts the /hello requests of all servers made by tlsServer(), so a test that starts several
    // compares the value before and after.
    std::atomic<int> served_{0};
    std::string host_;
};

TEST_F(HttpsTest, FetchesOverTlsWhenTheCertificateIsTrusted)
{
    const auto server = tlsServer("good");
    for (const QString& name : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(name.toStdString());
        HttpClient client;
        Events events(client);
        client.setHost(
            HostAddress::parse(QStringLiteral("https://%1:%2").arg(name).arg(server->port())));
        client.connectToHost();
        EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("hello over tls"));
        client.disconnectFromHost();
        // The port is not 443, the default for https, so it has to appear in the header.
        EXPECT_EQ(host_, name.toStdString() + ":" + std::to_string(server->port()));
        const std::vector<QString> statuses = {
            QStringLiteral("Resolving hostname %1.").arg(name),
            QStringLiteral("Connecting to %1.").arg(name), QStringLiteral("Connected."),
            QStringLiteral("Disconnecting."), QStringLiteral("Disconnected.")};
        EXPECT_EQ(events.statuses, statuses);
    }
    // The scheme is case-blind, as in any address.
    HttpClient client;
    client.setHost(HostAddress::parse(QStringLiteral("HTTPS://127.0.0.1:%1").arg(server->port())));
    EXPECT_EQ(client.get(QStringLiteral("/hello")), QByteArrayLiteral("hello over tls"));
}

TEST_F(HttpsTest, TlsFailuresFailClosedWithTheirReason)
{
    const auto otherName = tlsServer("other-name");
    const auto stranger = tlsServer("stranger");
    const auto self = tlsServer("self");
    const auto good = tlsServer("good");
    LoopbackServer plain;
    plain.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("plain", "text/plain");
    });
    plain.start();
    const std::string missing = path("no-such-file.pem");

    struct Case
    {
        const char* name;
        int port;
        std::string certFile; // SSL_CERT_FILE
        QString message;      // the start of the failure's message
        const char* reason;   // a part of the TLS library's reason
    };
    const std::string trusted = path("authority.pem");
    // Each case has one thing wrong. The first three use the trusted authority with a flawed
    // certificate, the next two the good certificate with other trust settings, and the last
    // speaks TLS to a server that answers in plain text.
    const std::vector<Case> cases = {
        {"certificate for another name", otherName->port(), trusted,
         QStringLiteral("The certificate of 127.0.0.1 was refused: "), "127.0.0.1"},
        {"issued by an authority nobody trusts", stranger->port(), trusted,
         QStringLiteral("The certificate of 127.0.0.1 was refused: "), "local issuer"},
        {"signed by itself", self->port(), trusted,
         QStringLiteral("The certificate of 127.0.0.1 was refused: "), "self-signed"},
        {"authority not in SSL_CERT_FILE", good->port(), "",
         QStringLiteral("The certificate of 127.0.0.1 was refused: "), "local issuer"},
        {"SSL_CERT_FILE cannot be read", good->port(), missing,
         QStringLiteral("The certificates in %1 (SSL_CERT_FILE) cannot be read.")
             .arg(QString::fromStdString(missing)),
         ""},
        {"plain http server", plain.port(), trusted,
         QStringLiteral("The secure connection to 127.0.0.1 failed: "), "wrong version number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The variable is set or removed anew for each case before its client is made, so no case
        // depends on the one before it.
        if (c.certFile.empty())
            qunsetenv("SSL_CERT_FILE");
        else
            qputenv("SSL_CERT_FILE", c.certFile.c_str());
        const int servedBefore = served_;
        HttpClient client;
        Events events(client);
        client.setHost(HostAddress::parse(QStringLiteral("https://127.0.0.1:%1").arg(c.port)));
        QByteArray received;
        QBuffer sink(&received);
        sink.open(QIODevice::WriteOnly);
        std::optional<QString> message;
        bool connectionFailure = false;
        try {
            // ConnectionFailure is caught ahead of Failure, its base, which would otherwise take
            // both and hide the type. All the cases are expected to give a ConnectionFailure, even
            // the certificate file that cannot be read.
            client.get(QStringLiteral("/hello"), sink);
        } catch (const quvix::ConnectionFailure& failure) {
            connectionFailure = true;
            message = failure.message();
        } catch (const quvix::Failure& failure) {
            message = failure.message();
        }
        ASSERT_TRUE(message.has_value());
        EXPECT_TRUE(connectionFailure);
        // Only the beginning and one telling part are compared, because the words in between come
        // from the TLS library.
        EXPECT_TRUE(message->startsWith(c.message)) << message->toStdString();
        EXPECT_TRUE(message->contains(QLatin1String(c.reason))) << message->toStdString();
        EXPECT_TRUE(message->endsWith(QLatin1Char('.'))) << message->toStdString();
        // Nothing of the reply was taken, and the request never reached the handler.
        EXPECT_TRUE(received.isEmpty());
        EXPECT_TRUE(events.begins.empty());
        EXPECT_EQ(served_, servedBefore);
        EXPECT_FALSE(client.isConnected());
    }
}

TEST_F(HttpsTest, ASecureRequestNeverFollowsARedirectToPlainHttp)
{
    LoopbackServer plain;
    std::atomic<int> plainServed{0};
    plain.server().Get("/hello", [&](const httplib::Request&, httplib::Response& res) {
        ++plainServed;
        res.set_content("plain", "text/plain");
    });
    const auto tls = tlsServer("good");
    plain.start();
    // The addresses contain the ports, which are known only once both servers have started.
    const std::string down = "http://127.0.0.1:" + std::to_string(plain.port()) + "/hello";
    const std::string up = "https://127.0.0.1:" + std::to_string(tls->port()) + "/hello";
    tls->server().Get("/down", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(down, 302);
    });
    tls->server().Get("/sideways", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(up, 301);
    });
    plain.server().Get(
        "/up", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(up, 302); });

    HttpClient client;
    client.setHost(HostAddress::parse(QStringLiteral("https://127.0.0.1:%1").arg(tls->port())));
    EXPECT_EQ(failureOf([&] { client.get(QStringLiteral("/down")); }),
              QStringLiteral("The server redirected a secure request to %1, which is not secure.")
                  .arg(qs(down)));
    // The redirect must be refused before a request goes out, not after the reply has come, so the
    // plain handler must not have run.
    EXPECT_EQ(plainServed, 0);
    // https to https, and plain http up to https, are followed.
    EXPECT_EQ(client.get(QStringLiteral("/sideways")), QByteArrayLiteral("hello over tls"));
    client.setHost(HostAddress::parse(qs(plain.hostAndPort())));
    EXPECT_EQ(client.get(QStringLiteral("/up")), QByteArrayLiteral("hello over tls"));
    // The plain server did answer /up, but that handler does not count. The counter would rise
    // only if /hello had been fetched without TLS.
    EXPECT_EQ(plainServed, 0);
}

TEST_F(HttpsTest, HttpsHostsTakePort443AndLeaveItOutOfTheHostHeader)
{
    // The certificates from SetUp() name other hosts, so this address needs its own, issued by the
    // same trusted authority.
    ASSERT_TRUE(authority_.issue({"IP:127.83.0.2"}, path("port443.pem"), path("port443.key")));
    httplib::SSLServer server(path("port443.pem").c_str(), path("port443.key").c_str());
    std::string host;
    server.Get("/hello", [&](const httplib::Request& req, httplib::Response& res) {
        host = req.get_header_value("Host");
        res.set_content("on 443", "text/plain");
    });
    // Port 443 on an address of the loopback network that nothing else uses.
    if (!server.bind_to_port("127.83.0.2", 443))
        GTEST_SKIP() << "port 443 cannot be bound here";
    // The address is already bound at this point, so a port that cannot be had leads to a skip
    // before any thread exists.
    std::thread thread([&] { server.listen_after_bind(); });
    HttpClient client;
    client.setHost(HostAddress::parse(QStringLiteral("https://127.83.0.2")));
    // A Failure must not leave the test here: the thread would be destroyed while still joinable,
    // and that ends the whole process. failureOf() turns it into a value, so stop() and join() are
    // reached.
    EXPECT_EQ(failureOf([&] { EXPECT_EQ(client.get(QStringLiteral("/hello")), "on 443"); }),
              std::nullopt);
    // listen_after_bind() returns only once the server is stopped, so joining first would wait for
    // ever.
    server.stop();
    thread.join();
    // Read only after the join, when no handler can still be writing it.
    EXPECT_EQ(host, "127.83.0.2");
}

} // namespace
