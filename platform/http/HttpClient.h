#pragma once

// HTTP client for Update: the call shape the program uses (set host, connect, get into
// a byte string or a stream, disconnect) and the events it listens to (status text,
// work begin with the expected size, work with the count so far).
//
// Every wait runs the event loop, input included, so the window keeps painting and
// answering while a name is looked up, a connection is made or a transfer runs.
// Failures throw quvix::Failure with a message fit for the user: the reply's status
// line for any final reply other than 200 ("404 Not Found", "204 No Content"), a plain
// sentence otherwise. Only a complete, well-formed 200 reply succeeds. After any
// failure the next request works.
//
// The wire: HTTP/1.1, one TCP connection per request (a redirect hop is a request of
// its own), and exactly these headers: Host (without the port when it is the default),
// User-Agent "Mozilla/3.0 (compatible; Indy Library)", Accept "text/html, */*",
// Content-Type "text/html", Accept-Encoding "identity" (the body arrives byte for byte
// as the server holds it). No cookies. Redirects (301, 302, 303, 307, 308)
// are followed one hop at a time up to 20 times, also to another host or port but only
// to http and https addresses. A reply's header block is bounded (1 MiB at most).
// Port 80 unless the host names one ("name:port").
//
// A host written "https://name[:port]" (port 443 by default) is asked over TLS: the
// certificate must chain to one of the system's trusted certificates or to one in the
// file SSL_CERT_FILE names, and must name the host. A TLS failure throws a
// ConnectionFailure with its reason, and a secure request never follows a redirect to
// plain http.
//
// Requests go direct unless setProxy() names a proxy (Proxy.h). Through a proxy, the
// proxy's name is the one looked up and connected to; an http request is sent to it
// whole (the host's address in the request line), an https one through a CONNECT
// tunnel with the host's certificate checked as above. The proxy's user and password go
// to the proxy alone and appear in no message. A proxy that cannot be reached, or that
// refuses the request (407, or any refusal of a tunnel), throws a ConnectionFailure
// naming it: "The proxy 127.0.0.1:3128 refused the request: 407 Proxy Authentication
// Required."

#include "Failure.h"
#include "HostAddress.h"
#include "Proxy.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <utility>

class QIODevice;

namespace quvix {

// The failure of a get() whose request never reached the host: its connection could not
// be opened ("Connection refused."). A failure that comes later is a plain Failure.
class ConnectionFailure : public Failure
{
public:
    using Failure::Failure;
};

// The failure of a get() whose final reply was not 200: its message is the status line
// ("404 Not Found"), status() the code.
class StatusFailure : public Failure
{
public:
    StatusFailure(QString message, int status) : Failure(std::move(message)), status_(status) {}
    int status() const noexcept { return status_; }

private:
    int status_;
};

class HttpClient : public QObject
{
    Q_OBJECT

public:
    enum class WorkMode
    {
        Read,
        Write
    };

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The host the requests that follow go to (none at first: connecting then throws
    // "No host name given.").
    void setHost(const HostAddress& host);
    const HostAddress& host() const;

    // Seconds without a byte from the server after which a request fails ("The server
    // sent nothing for 60 seconds."); it counts through the name lookup, the connection
    // and the transfer. 0, the default, waits for as long as it takes.
    void setStallTimeout(int seconds);
    // The proxy of the requests that follow; none by default.
    void setProxy(const ProxySetting& proxy);
    int stallTimeout() const;

    // Looks the host's name up for the requests that follow ("Resolving hostname"), or
    // the proxy's when the host is asked through one; throws Failure when it cannot
    // ("Host not found: name.", "Proxy not found: name."). Each get() then opens
    // its connection to the addresses found ("Connecting to", "Connected."); a
    // connection that cannot be opened fails that get() with a ConnectionFailure.
    void connectToHost();
    bool isConnected() const;
    // Emits "Disconnecting." and "Disconnected." when connected.
    void disconnectFromHost();

    // True while a request runs. A second get() meanwhile (reached through the event
    // loop) is refused with a Failure rather than mixing two transfers.
    bool isBusy() const;

    // Both forms connect first when not connected. document is a path on the
    // host, "/" added in front when missing; a query part ("?a=b") is kept.

    // Fetches a document and returns the whole body of the final reply.
    QByteArray get(const QString& document);
    // Fetches a document and writes the body of the final reply into sink as it
    // arrives (memory stays flat). The caller owns sink, opened for writing. Nothing of
    // a reply other than 200 reaches sink; on failure sink may hold a partial body.
    void get(const QString& document, QIODevice& sink);

signals:
    // "Resolving hostname %s.", "Connecting to %s.", "Connected.",
    // "Disconnecting.", "Disconnected."
    void status(const QString& text);
    // expected is the announced size, or 0 and less when none was announced.
    void workBegin(quvix::HttpClient::WorkMode mode, qint64 expected);
    void work(quvix::HttpClient::WorkMode mode, qint64 countSoFar);
    void workEnd(quvix::HttpClient::WorkMode mode);

private:
    class Private;
    Private* d_; // owned
};

// The client connected to a host for one scope: the host set and looked up when it
// begins (a failure throws, as connectToHost does), disconnected when it ends, however
// it ends.
class HostConnection
{
public:
    HostConnection(HttpClient& http, const HostAddress& host) : http_(http)
    {
        http_.setHost(host);
        http_.connectToHost();
    }
    ~HostConnection()
    {
        if (http_.isConnected())
            http_.disconnectFromHost();
    }
    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

private:
    HttpClient& http_;
};

} // namespace quvix
