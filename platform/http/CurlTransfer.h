#pragma once

// The network side of HttpClient; internal to quvix_http. A host's name is looked up
// with Qt's look-up, then each request (one redirect hop) runs through libcurl's multi
// interface; both are waited for in Qt's event loop, with the client's stall time-out.

#include "HostAddress.h"
#include "Proxy.h"
#include "TlsTrust.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTimer>

#include <curl/curl.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QEventLoop;
class QIODevice;
class QSocketNotifier;
class QUrl;

namespace quvix {

class HttpClient;

// Where a request goes: the host as given and the addresses its name stands for.
struct Destination
{
    HostAddress target;
    std::optional<ProxyServer> proxy; // the proxy asked instead of the host
    QList<QHostAddress> addresses;    // the proxy's when there is one
};

// Runs one request at a time for its client, whose signals it emits ("Resolving
// hostname", "Connecting to", "Connected.", work begin and work); the client owns it.
class CurlTransfer
{
public:
    // One request, shared with libcurl's callbacks: what it was told and what came of it.
    struct Hop
    {
        CurlTransfer* transfer = nullptr;
        CURL* easy = nullptr;
        QIODevice* sink = nullptr;

        enum class Kind
        {
            Unknown,
            Body,
            Redirect,
            Refused
        } kind = Kind::Unknown;
        bool connected = false;        // the connection is open and the request about to go
        bool connectedPending = false; // "Connected." to be emitted
        QString failure;               // set by the callbacks when they stop the transfer
        TlsTrust trust;                // what the certificate is checked against
        QString proxy;                 // the proxy's "host:port", empty when direct
        bool tunnel = false;           // through the proxy by CONNECT (https)
        QByteArray proxyStatusLine;    // the proxy's reply to a CONNECT
        QString proxyFailure;          // set when the proxy refused the request
        qint64 headerBytes = 0;
        long status = 0;       // of a final reply that is refused
        QByteArray statusLine; // of the reply whose headers are coming in, cut short
        QByteArray location;   // empty when the reply has none
        qint64 expected = -1;
        qint64 received = 0;
        bool beginPending = false; // workBegin to be emitted
        qint64 reported = 0;       // the count the last work event gave
        bool done = false;
        CURLcode result = CURLE_OK;
        long osError = 0; // the system's error code behind a failed connect, receive or send
        char errors[CURL_ERROR_SIZE] = {};
    };

    explicit CurlTransfer(HttpClient& client);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Seconds without a byte from the server after which a wait fails; 0 waits for as
    // long as it takes.
    void setStallTimeout(int seconds) { stallSeconds_ = seconds; }
    int stallTimeout() const { return stallSeconds_; }

    // Looks the host's name up (the proxy's, when proxy sends the host through one), with
    // its status text. Throws Failure when it cannot.
    Destination lookUp(const HostAddress& target, const ProxySetting& proxy);

    // Sends one GET for url to destination and runs it to its end. Throws only when the
    // wait stalls or is cancelled, or the request cannot be set up; everything else is in
    // the hop.
    void run(Hop& hop, const QUrl& url, const Destination& destination);

    // Why a hop failed before its connection was open; empty when it was. name is the
    // host asked.
    static QString connectionFailureOf(const Hop& hop, const QString& name);
    // What a finished hop's result means for the user, when it failed.
    static QString failureOf(const Hop& hop);

private:
    enum class WaitEnd
    {
        Finished,
        Stalled,
        Cancelled
    };

    struct Watch
    {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    WaitEnd wait();
    void finish();
    [[noreturn]] void fail(WaitEnd end) const;

    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*);
    static int onTimer(CURLM*, long milliseconds, void* self);
    void watch(curl_socket_t socket, int what);
    void retire(std::unique_ptr<QSocketNotifier>& notifier);
    void socketAction(curl_socket_t socket, int events);

    static int onConnected(void* user, char*, char*, int, int);
    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static bool tunnelHeader(Hop& hop, QByteArrayView line);
    bool headersComplete(Hop& hop);
    static size_t onBody(char* data, size_t size, size_t count, void* user);

    static QString proxyConnectionFailureOf(const Hop& hop);

    HttpClient& client_;
    CURLM* multi_ = nullptr;
    int stallSeconds_ = 0;
    QElapsedTimer sinceByte_;
    QTimer curlTimer_;
    std::map<curl_socket_t, Watch> watches_;
    std::vector<std::unique_ptr<QSocketNotifier>> retired_;
    QEventLoop* loop_ = nullptr;
    bool finished_ = false;
    Hop* hop_ = nullptr;
};

} // namespace quvix
