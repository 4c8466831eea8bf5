/*
 * Runs one HTTP request at a time by driving libcurl's multi interface from Qt's event loop.
 * lookUp() turns a host or proxy name into addresses and run() sets up a libcurl handle with them;
 * both then block in wait() until finish(), a stall or the loop's end. libcurl names its sockets
 * and time-outs through onSocket() and onTimer(), whose notifiers and timer lead back into
 * socketAction(). The reply callbacks record progress in the shared Hop, and socketAction() turns
 * that into signals once libcurl has returned. The static failure functions then read the finished
 * Hop.
 */
#include "CurlTransfer.h"

#include "Failure.h"
#include "HttpClient.h"
#include "HttpMessages.h"
#include "RequestUrl.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QIODevice>
#include <QSocketNotifier>
#include <QUrl>

#include <cerrno>

// How the pieces fit is told at the top of HttpClient.cpp.

namespace quvix {

namespace {

using WorkMode = HttpClient::WorkMode;
using httpMessages::kMaxQuoted;

// What libcurl reads from the socket at once; the body goes from there into the sink.
constexpr long kReceiveBuffer = 256 * 1024;
// The bound on a reply's header block. libcurl's own bound may be lower.
constexpr qint64 kMaxHeaderBlock = 1024 * 1024;

const char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

void initCurl()
{
    // A function-local static is built on the first call only, so further transfers find libcurl
    // ready, and its clean-up runs at program exit.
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

// The name libcurl is given for a host: IDN names in their ASCII form, IPv6 addresses in
// brackets.
QByteArray curlHostName(const QString& name)
{
    // The brackets keep the colons of the address apart from the one before the port: "::1"
    // becomes "[::1]", and run() can add ":8080" to it.
    if (const QHostAddress address(name);
        !address.isNull() && address.protocol() == QAbstractSocket::IPv6Protocol)
        return '[' + address.toString().toLatin1() + ']';
    return QUrl::toAce(name);
}

// Owns a libcurl string list. Copying is off because two owners would free the same list twice.
// Appending copies the text, so a temporary QByteArray will do, but a handle given the list only
// keeps the pointer: the list must outlive it.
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

CurlTransfer::CurlTransfer(HttpClient& client) : client_(client)
{
    initCurl();
    multi_ = curl_multi_init();
    // The static callbacks get this object back as their self pointer. They are in place before a
    // handle is added, so no socket or time-out request is missed.
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlTransfer::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlTransfer::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    curlTimer_.setSingleShot(true);
    curlTimer_.setTimerType(Qt::PreciseTimer);
    // The timer stands for no socket: CURL_SOCKET_TIMEOUT tells libcurl to look at its own expired
    // time-outs.
    QObject::connect(&curlTimer_, &QTimer::timeout, &client_,
                     [this] { socketAction(CURL_SOCKET_TIMEOUT, 0); });
}

CurlTransfer::~CurlTransfer()
{
    // The notifiers go before libcurl closes the sockets they watch. A removal reported during the
    // clean-up then finds no entry in watch() and is ignored.
    watches_.clear();
    curl_multi_cleanup(multi_);
}

// Runs the event loop until finish(), the stall time-out or the application's end.
CurlTransfer::WaitEnd CurlTransfer::wait()
{
    // An end that came before the loop exists has nothing to quit, so the flag is checked first.
    // For the same reason callers clear finished_ before they start their work, not after.
    if (finished_)
        return WaitEnd::Finished;
    QEventLoop loop;
    loop_ = &loop;
    bool quiet = false;
    QTimer watchdog;
    if (stallSeconds_ > 0) {
        // Bytes only restart sinceByte_; the watchdog polls it four times per stall time, but at
        // least once a second. With 1 second it looks every 250 ms, with 10 seconds every 1000 ms,
        // so a stall is noticed up to about one interval late.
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
    // The loop has returned, so none of its notifier signals is still running and the retired ones
    // can be deleted.
    retired_.clear();
    // The flag counts before quiet: work that ended just as the watchdog fired is still finished.
    // A loop that ended with neither set was stopped from elsewhere, which counts as cancelled.
    if (finished_)
        return WaitEnd::Finished;
    return quiet ? WaitEnd::Stalled : WaitEnd::Cancelled;
}

void CurlTransfer::finish()
{
    // The flag is set even without a loop, so that a wait() begun later returns at once.
    finished_ = true;
    if (loop_)
        loop_->quit();
}

void CurlTransfer::fail(WaitEnd end) const
{
    throw Failure(end == WaitEnd::Stalled ? httpMessages::stalled(stallSeconds_)
                                          : httpMessages::cancelled());
}

Destination CurlTransfer::lookUp(const HostAddress& target, const ProxySetting& proxy)
{
    // A look-up brings no bytes that would restart the clock, so the stall time-out bounds its
    // whole length.
    sinceByte_.start();
    Destination destination{
        target,
        proxy.proxyFor(target.secure ? QStringLiteral("https") : QStringLiteral("http"),
                       target.name),
        {}};
    const QString name = destination.proxy ? destination.proxy->host : target.name;
    emit client_.status(QStringLiteral("Resolving hostname %1.").arg(name));
    // A name that is already an address needs no look-up and becomes the only entry.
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
        // The answer's handler refers to locals of this function, so the look-up is called off
        // before fail() throws and unwinds them.
        QHostInfo::abortHostLookup(id);
        fail(end);
    }
    // A failed look-up also ends in finish(), with no addresses; the empty list is what tells it
    // apart.
    if (destination.addresses.isEmpty())
        throw Failure(destination.proxy ? httpMessages::proxyNotFound(name)
                                        : httpMessages::hostNotFound(name));
    return destination;
}

void CurlTransfer::run(Hop& hop, const QUrl& url, const Destination& destination)
{
    // Both lists are declared before the easy handle, so they are destroyed after it, as libcurl
    // reads them in place.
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
    // An entry has the form name:port:address,address, with IPv6 addresses in brackets: name x on
    // port 443 with an IPv4 and an IPv6 address gives "x:443:A,[B]". The name and port must be
    // those libcurl connects to, or it would not use the entry. A literal address needs none.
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

    // Takes the handle out of the multi handle before freeing it, also when wait() ends in a
    // throw. multi stays null until just before the handle is added, so an earlier exit only frees
    // it.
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
    // A redirect reply is left to the caller, which judges it and starts a new hop.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Together these two give each request a connection of its own: none is kept for later and
    // none is taken from an earlier one.
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    if (proxy) {
        // A non-empty hop.proxy is how the callbacks and the failure functions know that a proxy
        // is in between; tunnel tells them whose reply a 407 is.
        hop.proxy = proxy->shown();
        hop.tunnel = isSecure(url);
        const QByteArray proxyAddress =
            "http://" + curlHostName(proxy->host) + ':' + QByteArray::number(proxy->port);
        curl_easy_setopt(e, CURLOPT_PROXY, proxyAddress.constData());
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        curl_easy_setopt(e, CURLOPT_NOPROXY, "");
        // The client's headers go to the host; a CONNECT carries none of them.
        curl_easy_setopt(e, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
        if (!proxy->user.isEmpty() || !proxy->password.isEmpty()) {
            // libcurl copies string options, so the temporary byte arrays may die at the end of
            // the statement.
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy->user.toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy->password.toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
    } else {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        // The "*" matches every host, so the request goes straight to it.
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.list);
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // The body reaches the sink as sent, so the bytes counted in hop.received can be compared with
    // the announced length.
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // libcurl writes into this buffer as long as the handle lives; the hop belongs to the caller
    // and so outlives it.
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, hop.errors);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &CurlTransfer::onConnected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &hop);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
    hop.trust.apply(e, isSecure(url));

    emit client_.status(QStringLiteral("Connecting to %1.").arg(lookedUp));
    hop.transfer = this;
    // hop_ must be set before libcurl runs, because socketAction() recognises the finished handle
    // by it.
    hop_ = &hop;
    finished_ = false;
    sinceByte_.start();
    // Declared after easy, so it runs first: hop_ is already null when the handle is removed, and
    // a late socketAction() does not touch a hop that is gone.
    struct Detach
    {
        CurlTransfer& transfer;
        ~Detach() { transfer.hop_ = nullptr; }
    } detach{*this};
    easy.multi = multi_;
    // Adding the handle makes libcurl ask for a time-out through onTimer(); the transfer itself
    // moves on once wait() runs the loop.
    curl_multi_add_handle(multi_, e);
    const WaitEnd end = wait();
    if (end != WaitEnd::Finished)
        fail(end);
}

QString CurlTransfer::connectionFailureOf(const Hop& hop, const QString& name)
{
    // This comes before the connected check, because a proxy's 407 to a plain http request arrives
    // when the connection already counts as open.
    if (!hop.proxyFailure.isEmpty())
        return hop.proxyFailure;
    // A reason recorded by a callback, such as too large a header block, is left to failureOf().
    if (hop.connected || !hop.failure.isEmpty())
        return QString();
    if (!hop.proxy.isEmpty())
        return proxyConnectionFailureOf(hop);
    switch (hop.result) {
    case CURLE_COULDNT_CONNECT:
        // Without a system code the failed connect is reported as a refusal, too.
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
QString CurlTransfer::proxyConnectionFailureOf(const Hop& hop)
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
        // Before the tunnel stands, a broken read or write is put down to the proxy only if it had
        // begun to answer or the system gave an error code; a connection that ended without any
        // reply always is. Otherwise failureOf() finds the words.
        if (!hop.proxyStatusLine.isEmpty() || hop.osError != 0 || hop.result == CURLE_GOT_NOTHING)
            return httpMessages::proxyClosedConnection(hop.proxy);
        return QString();
    default:
        return QString();
    }
}

QString CurlTransfer::failureOf(const Hop& hop)
{
    // A callback that stops the transfer leaves libcurl with just a general write error, so the
    // reason it recorded goes first.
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
        // While kind is Unknown no final reply has been judged, so an error text about a header is
        // taken as libcurl's own bound being hit.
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

int CurlTransfer::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
{
    static_cast<CurlTransfer*>(self)->watch(socket, what);
    return 0;
}

int CurlTransfer::onTimer(CURLM*, long milliseconds, void* self)
{
    QTimer& timer = static_cast<CurlTransfer*>(self)->curlTimer_;
    // A negative value means that libcurl needs no timer; 0 fires on the next pass of the loop.
    // The cap of one day, 86,400,000 ms, keeps the cast within an int.
    if (milliseconds < 0)
        timer.stop();
    else
        timer.start(static_cast<int>(qMin(milliseconds, 24L * 3600 * 1000)));
    return 0;
}

void CurlTransfer::watch(curl_socket_t socket, int what)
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
    // The first report of a socket creates its entry. A notifier is made when its direction is
    // first wanted and from then on only switched: a change from reading to both leaves the read
    // notifier and adds the write one.
    Watch& w = watches_[socket];
    const auto follow = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type,
                            bool wanted, int event) {
        if (wanted && !notifier) {
            notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), type);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &client_,
                             [this, socket, event] { socketAction(socket, event); });
        }
        if (notifier)
            notifier->setEnabled(wanted);
    };
    follow(w.read, QSocketNotifier::Read, (what & CURL_POLL_IN) != 0, CURL_CSELECT_IN);
    follow(w.write, QSocketNotifier::Write, (what & CURL_POLL_OUT) != 0, CURL_CSELECT_OUT);
}

// A notifier may be the one whose signal is running: it is disabled now and deleted at
// the next entry from the event loop.
void CurlTransfer::retire(std::unique_ptr<QSocketNotifier>& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    retired_.push_back(std::move(notifier));
}

void CurlTransfer::socketAction(curl_socket_t socket, int events)
{
    // This is the entry from the event loop that retire() waits for: what earlier calls retired is
    // deleted before libcurl can retire more.
    retired_.clear();
    int running = 0;
    // The callbacks run inside this call, so no signal is emitted until it is over.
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
        // Each flag is cleared, and the count noted, before its signal goes out: a handler that
        // runs the event loop can come back in here and must not cause the same signal again.
        hop.connectedPending = false;
        emit client_.status(QStringLiteral("Connected."));
    }
    if (hop.beginPending) {
        hop.beginPending = false;
        emit client_.workBegin(WorkMode::Read, hop.expected);
    }
    // Several chunks read in one call make one signal: three of 16384 bytes are reported once, as
    // 49152.
    if (hop.received > hop.reported) {
        hop.reported = hop.received;
        emit client_.work(WorkMode::Read, hop.received);
    }
    // Last, so that the final count has been emitted before wait() ends.
    if (hop.done)
        finish();
}

int CurlTransfer::onConnected(void* user, char*, char*, int, int)
{
    Hop& hop = *static_cast<Hop*>(user);
    // From here on onHeader() takes header lines as the reply to the request itself, no longer as
    // the answer to a CONNECT.
    hop.connected = true;
    hop.connectedPending = true;
    return CURL_PREREQFUNC_OK;
}

size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* user)
{
    Hop& hop = *static_cast<Hop*>(user);
    const size_t n = size * count;
    hop.transfer->sinceByte_.start();
    // The count runs over all header blocks of the hop, the proxy's CONNECT reply and interim
    // replies included. Exactly 1048576 bytes still pass; returning 0 for a line makes libcurl
    // stop.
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
        return hop.transfer->headersComplete(hop) ? n : 0;
    constexpr QByteArrayView kLocation("location:");
    // The name is matched in any case, and the line end goes with the trimming: "Location: /a"
    // leaves "/a". A later such line replaces an earlier one.
    if (line.size() > kLocation.size() &&
        line.first(kLocation.size()).compare(kLocation, Qt::CaseInsensitive) == 0)
        hop.location = line.sliced(kLocation.size()).trimmed().toByteArray();
    return n;
}

// A header line of the proxy's reply to a CONNECT; false stops the transfer when the
// proxy refused the tunnel.
bool CurlTransfer::tunnelHeader(Hop& hop, QByteArrayView line)
{
    if (line.startsWith("HTTP/")) {
        hop.proxyStatusLine = line.first(qMin(line.size(), kMaxQuoted + 32)).toByteArray();
        return true;
    }
    // The verdict waits for the blank line that ends the block.
    if (line != "\r\n" && line != "\n")
        return true;
    const QByteArray status = hop.proxyStatusLine.trimmed();
    // In "HTTP/1.1 407 Denied" the first space is at 8, and the three characters after it give
    // 407, a refusal. A line without a space gives 0, which is refused as well.
    const qsizetype afterVersion = status.indexOf(' ');
    const int code = afterVersion < 0 ? 0 : status.sliced(afterVersion + 1).left(3).toInt();
    if (code >= 100 && code < 300)
        return true;
    hop.proxyFailure = httpMessages::proxyRefusedRequest(hop.proxy, hop.proxyStatusLine);
    return false;
}

// Judges a reply once its headers are in; false stops the transfer.
bool CurlTransfer::headersComplete(Hop& hop)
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
    // Only 200 brings a body that is kept; another success such as 204 ends below as refused.
    if (status == 200) {
        hop.kind = Hop::Kind::Body;
        curl_off_t length = -1;
        curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // The length stays -1 when the reply announces none, and the caller then skips its check
        // of the byte count.
        hop.expected = length;
        hop.beginPending = true;
        return true;
    }
    if (isRedirect(status)) {
        // Its body is of no use; the connection closes after every request anyway.
        hop.kind = Hop::Kind::Redirect;
        // The stop shows up as an error in hop.result, but the caller follows a redirect before it
        // would ask failureOf() about it.
        return false;
    }
    hop.kind = Hop::Kind::Refused;
    hop.status = status;
    hop.failure = httpMessages::refusedReply(status, hop.statusLine);
    return false;
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* user)
{
    Hop& hop = *static_cast<Hop*>(user);
    const size_t n = size * count;
    hop.transfer->sinceByte_.start();
    // Bytes of a reply that is not kept are dropped but reported as taken, since a smaller number
    // would end the transfer with an error.
    if (hop.kind != Hop::Kind::Body)
        return n;
    const auto length = static_cast<qint64>(n);
    // A short write counts as a failure. The sink's error text is fetched at once, and
    // hop.received grows only by what the sink took in full.
    if (hop.sink->write(data, length) != length) {
        hop.failure = httpMessages::cannotWrite(hop.sink->errorString());
        return 0;
    }
    hop.received += length;
    return n;
}

} // namespace quvix
