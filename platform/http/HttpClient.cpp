#include "HttpClient.h"

#include "Failure.h"
#include "HttpMessages.h"
#include "RequestUrl.h"
#include "TlsTrust.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// How a request runs. connectToHost() looks the name up (Qt's look-up runs on a thread
// of its own while the event loop runs). get() hands the addresses found to libcurl,
// which opens the one connection of the request, sends it and parses the reply.
// libcurl's multi interface is driven from the event loop: a socket notifier per socket
// libcurl watches and one precise timer for its time-outs (a coarse one would leave the
// transfer idle between reads). The callbacks only record what happened; the client's
// signals are emitted between libcurl calls, so a handler may do anything, even ask for
// another transfer (which is refused).
//
// Redirects are followed by this code, one request and one connection per hop, so that
// every hop's reply is judged on its own; where a redirect may lead is in RequestUrl.cpp.
//
// https: the trust of each connection, and what its failures say, are in TlsTrust.cpp.
// Once a request is secure, no hop of it may be plain http.
//
// Through a proxy, the proxy's name is looked up instead of the host's, and libcurl is
// told the proxy explicitly (so it reads no proxy variables of its own); the host's name
// is resolved by the proxy. The proxy's reply to a CONNECT comes before the connection
// counts as open (libcurl's pre-request callback runs after the tunnel and the TLS
// handshake), which is how the header callback tells it from the host's reply.
//
// Every text of a failure the user reads is in HttpMessages.cpp.

namespace quvix {

namespace {

// What libcurl reads from the socket at once; the body goes from there into the sink.
constexpr long kReceiveBuffer = 256 * 1024;
// The bound on a reply's header block. libcurl's own bound may be lower.
constexpr qint64 kMaxHeaderBlock = 1024 * 1024;

const char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

using httpMessages::kMaxQuoted;

void initCurl()
{
    static const struct Global
    {
        Global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
        ~Global() { curl_global_cleanup(); }
    } global;
}

// The system's code for a refused connection.
bool isRefusal(long code)
{
#ifdef Q_OS_WIN
    return code == 10061; // WSAECONNREFUSED
#else
    return code == ECONNREFUSED;
#endif
}

// Where a request goes: the host as given and the addresses its name stands for.
struct Destination
{
    HostAddress target;
    std::optional<ProxyServer> proxy; // the proxy asked instead of the host
    QList<QHostAddress> addresses;    // the proxy's when there is one
};

// The name libcurl is given for a host: IDN names in their ASCII form, IPv6 addresses in
// brackets.
QByteArray curlHostName(const QString& name)
{
    if (const QHostAddress address(name);
        !address.isNull() && address.protocol() == QAbstractSocket::IPv6Protocol)
        return '[' + address.toString().toLatin1() + ']';
    return QUrl::toAce(name);
}

struct CurlList
{
    curl_slist* list = nullptr;
    CurlList() = default;
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    ~CurlList() { curl_slist_free_all(list); }
    void append(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
};

} // namespace

class HttpClient::Private
{
public:
    explicit Private(HttpClient* q) : q_(q)
    {
        initCurl();
        multi_ = curl_multi_init();
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Private::onSocket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Private::onTimer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        curlTimer_.setSingleShot(true);
        curlTimer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&curlTimer_, &QTimer::timeout, q_,
                         [this] { socketAction(CURL_SOCKET_TIMEOUT, 0); });
    }

    ~Private()
    {
        watches_.clear();
        curl_multi_cleanup(multi_);
    }

    // One request, shared with libcurl's callbacks.
    struct Hop
    {
        Private* d = nullptr;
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

    enum class WaitEnd
    {
        Finished,
        Stalled,
        Cancelled
    };

    // Runs the event loop until finish(), the stall time-out or the application's end.
    WaitEnd wait()
    {
        if (finished_)
            return WaitEnd::Finished;
        QEventLoop loop;
        loop_ = &loop;
        bool quiet = false;
        QTimer watchdog;
        if (stallSeconds_ > 0) {
            watchdog.setInterval(qBound(20, stallSeconds_ * 250, 1000));
            QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
                if (sinceByte_.elapsed() >= qint64(stallSeconds_) * 1000) {
                    quiet = true;
                    loop.quit();
                }
            });
            watchdog.start();
        }
        loop.exec();
        loop_ = nullptr;
        retired_.clear();
        if (finished_)
            return WaitEnd::Finished;
        return quiet ? WaitEnd::Stalled : WaitEnd::Cancelled;
    }

    void finish()
    {
        finished_ = true;
        if (loop_)
            loop_->quit();
    }

    [[noreturn]] void fail(WaitEnd end) const
    {
        throw Failure(end == WaitEnd::Stalled ? httpMessages::stalled(stallSeconds_)
                                              : httpMessages::cancelled());
    }

    // Looks the host's name up, with its status text.
    Destination lookUp(const HostAddress& target)
    {
        sinceByte_.start();
        Destination destination{target, proxy_.proxyFor(target.secure ? QStringLiteral("https")
                                                                      : QStringLiteral("http"),
                                                       target.name),
                                {}};
        const QString name = destination.proxy ? destination.proxy->host : target.name;
        emit q_->status(QStringLiteral("Resolving hostname %1.").arg(name));
        QHostAddress literal;
        if (literal.setAddress(name)) {
            destination.addresses.append(literal);
            return destination;
        }
        QObject receiver; // no answer is delivered once it is gone
        finished_ = false;
        const int id = QHostInfo::lookupHost(name, &receiver, [&](const QHostInfo& info) {
            destination.addresses = info.addresses();
            finish();
        });
        const WaitEnd end = wait();
        if (end != WaitEnd::Finished) {
            QHostInfo::abortHostLookup(id);
            fail(end);
        }
        if (destination.addresses.isEmpty())
            throw Failure(destination.proxy ? httpMessages::proxyNotFound(name)
                                            : httpMessages::hostNotFound(name));
        return destination;
    }

    // Sends one GET to destination and runs it to its end. Throws only when the wait
    // stalls or is cancelled; everything else is in the hop.
    void run(Hop& hop, const QUrl& url, const Destination& destination)
    {
        CurlList headers;
        headers.append("Accept: text/html, */*");
        headers.append("Content-Type: text/html");
        headers.append("Accept-Encoding: identity");
        // libcurl asks no name server: the name (the proxy's, through one) leads to the
        // addresses looked up.
        const std::optional<ProxyServer>& proxy = destination.proxy;
        const QString lookedUp = proxy ? proxy->host : url.host();
        const quint16 lookedUpPort = proxy ? proxy->port : hostOf(url).port;
        CurlList resolve;
        if (QHostAddress(lookedUp).isNull()) {
            QByteArray entry = QUrl::toAce(lookedUp) + ':' + QByteArray::number(lookedUpPort) + ':';
            for (qsizetype i = 0; i < destination.addresses.size(); ++i) {
                const QHostAddress& address = destination.addresses[i];
                if (i > 0)
                    entry += ',';
                entry += address.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + address.toString().toLatin1() + ']'
                             : address.toString().toLatin1();
            }
            resolve.append(entry);
        }
        const QByteArray address = url.toEncoded();

        struct Easy
        {
            CURL* handle = curl_easy_init();
            CURLM* multi = nullptr;
            Easy() = default;
            Easy(const Easy&) = delete;
            Easy& operator=(const Easy&) = delete;
            ~Easy()
            {
                if (multi)
                    curl_multi_remove_handle(multi, handle);
                curl_easy_cleanup(handle);
            }
        } easy;
        if (!easy.handle)
            throw Failure(httpMessages::outOfMemory());
        hop.easy = easy.handle;
        CURL* e = easy.handle;
        curl_easy_setopt(e, CURLOPT_URL, address.constData());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        if (proxy) {
            hop.proxy = proxy->shown();
            hop.tunnel = isSecure(url);
            const QByteArray proxyAddress = "http://" + curlHostName(proxy->host) + ':' +
                                            QByteArray::number(proxy->port);
            curl_easy_setopt(e, CURLOPT_PROXY, proxyAddress.constData());
            curl_easy_setopt(e, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
            curl_easy_setopt(e, CURLOPT_NOPROXY, "");
            // The client's headers go to the host; a CONNECT carries none of them.
            curl_easy_setopt(e, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
            if (!proxy->user.isEmpty() || !proxy->password.isEmpty()) {
                curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy->user.toUtf8().constData());
                curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy->password.toUtf8().constData());
                curl_easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
            }
        } else {
            curl_easy_setopt(e, CURLOPT_PROXY, "");
            curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
        }
        curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);
        curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.list);
        curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, hop.errors);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Private::onConnected);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, &hop);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Private::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Private::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
        hop.trust.apply(e, isSecure(url));

        emit q_->status(QStringLiteral("Connecting to %1.").arg(lookedUp));
        hop.d = this;
        hop_ = &hop;
        finished_ = false;
        sinceByte_.start();
        struct Detach
        {
            Private& d;
            ~Detach() { d.hop_ = nullptr; }
        } detach{*this};
        easy.multi = multi_;
        curl_multi_add_handle(multi_, e);
        const WaitEnd end = wait();
        if (end != WaitEnd::Finished)
            fail(end);
    }

    // Why a hop failed before its connection was open; empty when it was.
    static QString connectionFailureOf(const Hop& hop, const QString& name)
    {
        if (!hop.proxyFailure.isEmpty())
            return hop.proxyFailure;
        if (hop.connected || !hop.failure.isEmpty())
            return QString();
        if (!hop.proxy.isEmpty())
            return proxyConnectionFailureOf(hop);
        switch (hop.result) {
        case CURLE_COULDNT_CONNECT:
            if (hop.osError == 0 || isRefusal(hop.osError))
                return httpMessages::connectionRefused();
            return httpMessages::cannotConnect(name, hop.osError);
        case CURLE_OPERATION_TIMEDOUT:
            return httpMessages::connectTimedOut(name);
        case CURLE_COULDNT_RESOLVE_HOST:
            return httpMessages::hostNotFound(name);
        default:
            return QString();
        }
    }

    // Why a hop through a proxy failed before the host was reached; empty when it did not.
    static QString proxyConnectionFailureOf(const Hop& hop)
    {
        switch (hop.result) {
        case CURLE_COULDNT_CONNECT:
            if (hop.osError == 0 || isRefusal(hop.osError))
                return httpMessages::proxyRefusedConnection(hop.proxy);
            return httpMessages::cannotConnectToProxy(hop.proxy, hop.osError);
        case CURLE_OPERATION_TIMEDOUT:
            return httpMessages::proxyConnectTimedOut(hop.proxy);
        case CURLE_COULDNT_RESOLVE_PROXY:
            return httpMessages::proxyNotFound(hop.proxy);
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
            if (!hop.proxyStatusLine.isEmpty() || hop.osError != 0 ||
                hop.result == CURLE_GOT_NOTHING)
                return httpMessages::proxyClosedConnection(hop.proxy);
            return QString();
        default:
            return QString();
        }
    }

    // What a finished hop's result means for the user, when it failed.
    static QString failureOf(const Hop& hop)
    {
        if (!hop.failure.isEmpty())
            return hop.failure;
        const QByteArray detail(hop.errors);
        switch (hop.result) {
        case CURLE_OK:
            return QString();
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
            return httpMessages::closedEarly();
        case CURLE_RECV_ERROR:
            if (hop.osError != 0)
                return httpMessages::closedEarly();
            if (hop.kind == Hop::Kind::Unknown && detail.contains("header"))
                return httpMessages::headersTooLarge();
            return httpMessages::malformedReply();
        case CURLE_GOT_NOTHING:
            return httpMessages::noReply();
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Only http and https are ever asked for: this is a reply without a status
            // line, which HTTP/1.1 has no room for.
            return httpMessages::notHttp();
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return httpMessages::malformedReply();
        default:
            break;
        }
        const QString reason = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(hop.result))
                                                : QString::fromUtf8(detail);
        return httpMessages::transferFailed(reason);
    }

    HttpClient* q_;
    CURLM* multi_ = nullptr;
    HostAddress host_;
    ProxySetting proxy_;
    std::optional<Destination> destination_; // looked up by connectToHost()
    bool busy_ = false;
    int stallSeconds_ = 0;
    QElapsedTimer sinceByte_;

private:
    struct Watch
    {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
    {
        static_cast<Private*>(self)->watch(socket, what);
        return 0;
    }

    static int onTimer(CURLM*, long milliseconds, void* self)
    {
        QTimer& timer = static_cast<Private*>(self)->curlTimer_;
        if (milliseconds < 0)
            timer.stop();
        else
            timer.start(static_cast<int>(qMin(milliseconds, 24L * 3600 * 1000)));
        return 0;
    }

    void watch(curl_socket_t socket, int what)
    {
        if (what == CURL_POLL_REMOVE) {
            const auto found = watches_.find(socket);
            if (found != watches_.end()) {
                retire(found->second.read);
                retire(found->second.write);
                watches_.erase(found);
            }
            return;
        }
        Watch& w = watches_[socket];
        const auto follow = [&](std::unique_ptr<QSocketNotifier>& notifier,
                                QSocketNotifier::Type type, bool wanted, int event) {
            if (wanted && !notifier) {
                notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), type);
                QObject::connect(notifier.get(), &QSocketNotifier::activated, q_,
                                 [this, socket, event] { socketAction(socket, event); });
            }
            if (notifier)
                notifier->setEnabled(wanted);
        };
        follow(w.read, QSocketNotifier::Read, (what & CURL_POLL_IN) != 0, CURL_CSELECT_IN);
        follow(w.write, QSocketNotifier::Write, (what & CURL_POLL_OUT) != 0, CURL_CSELECT_OUT);
    }

    // A notifier may be the one whose signal is running: it is disabled now and
    // deleted at the next entry from the event loop.
    void retire(std::unique_ptr<QSocketNotifier>& notifier)
    {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        retired_.push_back(std::move(notifier));
    }

    void socketAction(curl_socket_t socket, int events)
    {
        retired_.clear();
        int running = 0;
        curl_multi_socket_action(multi_, socket, events, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && hop_ && message->easy_handle == hop_->easy) {
                hop_->done = true;
                hop_->result = message->data.result;
                curl_easy_getinfo(hop_->easy, CURLINFO_OS_ERRNO, &hop_->osError);
            }
        }
        if (!hop_)
            return;
        // The client's signals, now that libcurl is out of the way.
        Hop& hop = *hop_;
        if (hop.connectedPending) {
            hop.connectedPending = false;
            emit q_->status(QStringLiteral("Connected."));
        }
        if (hop.beginPending) {
            hop.beginPending = false;
            emit q_->workBegin(WorkMode::Read, hop.expected);
        }
        if (hop.received > hop.reported) {
            hop.reported = hop.received;
            emit q_->work(WorkMode::Read, hop.received);
        }
        if (hop.done)
            finish();
    }

    static int onConnected(void* user, char*, char*, int, int)
    {
        Hop& hop = *static_cast<Hop*>(user);
        hop.connected = true;
        hop.connectedPending = true;
        return CURL_PREREQFUNC_OK;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        Hop& hop = *static_cast<Hop*>(user);
        const size_t n = size * count;
        hop.d->sinceByte_.start();
        hop.headerBytes += static_cast<qint64>(n);
        if (hop.headerBytes > kMaxHeaderBlock) {
            hop.failure = httpMessages::headersTooLarge();
            return 0;
        }
        const QByteArrayView line(data, static_cast<qsizetype>(n));
        if (!hop.proxy.isEmpty() && !hop.connected)
            return tunnelHeader(hop, line) ? n : 0;
        if (line.startsWith("HTTP/")) {
            // A new reply: an interim one (1xx) may come before the final one.
            hop.statusLine = line.first(qMin(line.size(), kMaxQuoted + 32)).toByteArray();
            hop.location.clear();
            return n;
        }
        if (line == "\r\n" || line == "\n")
            return hop.d->headersComplete(hop) ? n : 0;
        constexpr QByteArrayView kLocation("location:");
        if (line.size() > kLocation.size() &&
            line.first(kLocation.size()).compare(kLocation, Qt::CaseInsensitive) == 0)
            hop.location = line.sliced(kLocation.size()).trimmed().toByteArray();
        return n;
    }

    // A header line of the proxy's reply to a CONNECT; false stops the transfer when the
    // proxy refused the tunnel.
    static bool tunnelHeader(Hop& hop, QByteArrayView line)
    {
        if (line.startsWith("HTTP/")) {
            hop.proxyStatusLine = line.first(qMin(line.size(), kMaxQuoted + 32)).toByteArray();
            return true;
        }
        if (line != "\r\n" && line != "\n")
            return true;
        const QByteArray status = hop.proxyStatusLine.trimmed();
        const qsizetype afterVersion = status.indexOf(' ');
        const int code = afterVersion < 0 ? 0 : status.sliced(afterVersion + 1).left(3).toInt();
        if (code >= 100 && code < 300)
            return true;
        hop.proxyFailure = httpMessages::proxyRefusedRequest(hop.proxy, hop.proxyStatusLine);
        return false;
    }

    // Judges a reply once its headers are in; false stops the transfer.
    bool headersComplete(Hop& hop)
    {
        long status = 0;
        curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200)
            return true; // interim; the final reply follows
        if (status == 407 && !hop.proxy.isEmpty() && !hop.tunnel) {
            // The proxy's own answer to a request sent through it; through a tunnel a
            // reply is the host's.
            hop.kind = Hop::Kind::Refused;
            hop.proxyFailure = httpMessages::proxyRefusedRequest(hop.proxy, hop.statusLine);
            return false;
        }
        if (status == 200) {
            hop.kind = Hop::Kind::Body;
            curl_off_t length = -1;
            curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            hop.expected = length;
            hop.beginPending = true;
            return true;
        }
        if (isRedirect(status)) {
            // Its body is of no use; the connection closes after every request anyway.
            hop.kind = Hop::Kind::Redirect;
            return false;
        }
        hop.kind = Hop::Kind::Refused;
        hop.status = status;
        hop.failure = httpMessages::refusedReply(status, hop.statusLine);
        return false;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        Hop& hop = *static_cast<Hop*>(user);
        const size_t n = size * count;
        hop.d->sinceByte_.start();
        if (hop.kind != Hop::Kind::Body)
            return n;
        const auto length = static_cast<qint64>(n);
        if (hop.sink->write(data, length) != length) {
            hop.failure = httpMessages::cannotWrite(hop.sink->errorString());
            return 0;
        }
        hop.received += length;
        return n;
    }

    QTimer curlTimer_;
    std::map<curl_socket_t, Watch> watches_;
    std::vector<std::unique_ptr<QSocketNotifier>> retired_;
    QEventLoop* loop_ = nullptr;
    bool finished_ = false;
    Hop* hop_ = nullptr;
};

HttpClient::HttpClient(QObject* parent) : QObject(parent), d_(new Private(this)) {}

HttpClient::~HttpClient()
{
    delete d_;
}

void HttpClient::setHost(const HostAddress& host)
{
    if (host != d_->host_)
        d_->destination_.reset();
    d_->host_ = host;
}

const HostAddress& HttpClient::host() const
{
    return d_->host_;
}

void HttpClient::setProxy(const ProxySetting& proxy)
{
    d_->proxy_ = proxy;
    d_->destination_.reset();
}

void HttpClient::setStallTimeout(int seconds)
{
    d_->stallSeconds_ = qMax(0, seconds);
}

int HttpClient::stallTimeout() const
{
    return d_->stallSeconds_;
}

bool HttpClient::isConnected() const
{
    return d_->destination_.has_value();
}

bool HttpClient::isBusy() const
{
    return d_->busy_;
}

void HttpClient::connectToHost()
{
    d_->destination_.reset();
    if (d_->host_.name.isEmpty())
        throw Failure(httpMessages::noHostName());
    d_->destination_ = d_->lookUp(d_->host_);
}

void HttpClient::disconnectFromHost()
{
    if (!d_->destination_)
        return;
    emit status(QStringLiteral("Disconnecting."));
    d_->destination_.reset();
    emit status(QStringLiteral("Disconnected."));
}

QByteArray HttpClient::get(const QString& document)
{
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    get(document, buffer);
    buffer.close();
    return body;
}

void HttpClient::get(const QString& document, QIODevice& sink)
{
    if (d_->busy_)
        throw Failure(httpMessages::anotherTransferRunning());
    d_->busy_ = true;
    struct BusyReset
    {
        bool& busy;
        ~BusyReset() { busy = false; }
    } busyReset{d_->busy_};

    if (!d_->destination_)
        connectToHost();
    Destination destination = *d_->destination_;
    QUrl url = documentUrl(destination.target, document);

    bool begun = false;
    QString failure;
    int refusedStatus = 0; // the final reply's status when it was not 200
    for (int hop = 0;; ++hop) {
        Private::Hop state;
        state.sink = &sink;
        try {
            if (hop > 0)
                destination = d_->lookUp(hostOf(url));
            d_->run(state, url, destination);
        } catch (...) {
            if (begun || state.kind == Private::Hop::Kind::Body)
                emit workEnd(WorkMode::Read);
            throw;
        }
        if (state.kind == Private::Hop::Kind::Body)
            begun = true;

        if (const QString tls =
                state.trust.failureOf(state.result, state.errors, destination.target.name);
            !tls.isEmpty()) {
            // Nothing of an unchecked connection is used, whichever hop it was.
            if (hop == 0)
                d_->destination_.reset();
            throw ConnectionFailure(tls);
        }
        if (const QString refused = Private::connectionFailureOf(state, destination.target.name);
            !refused.isEmpty()) {
            if (hop == 0) {
                // The request never reached the host: as if connecting had failed.
                d_->destination_.reset();
                throw ConnectionFailure(refused);
            }
            failure = refused;
            break;
        }
        if (state.kind == Private::Hop::Kind::Redirect) {
            const Redirect redirect = followRedirect(url, state.location, hop);
            if (!redirect.failure.isEmpty()) {
                failure = redirect.failure;
                break;
            }
            url = redirect.next;
            continue;
        }
        failure = Private::failureOf(state);
        if (state.kind == Private::Hop::Kind::Refused)
            refusedStatus = int(state.status);
        if (failure.isEmpty() && state.kind != Private::Hop::Kind::Body)
            failure = httpMessages::noReply();
        if (failure.isEmpty() && state.expected >= 0 && state.received != state.expected)
            failure = httpMessages::closedEarly();
        break;
    }

    if (begun)
        emit workEnd(WorkMode::Read);
    if (!failure.isEmpty() && refusedStatus != 0)
        throw StatusFailure(failure, refusedStatus);
    if (!failure.isEmpty())
        throw Failure(failure);
}

} // namespace quvix
