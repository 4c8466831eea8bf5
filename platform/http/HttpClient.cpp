#include "HttpClient.h"

#include "CurlTransfer.h"
#include "Failure.h"
#include "HttpMessages.h"
#include "RequestUrl.h"

#include <QBuffer>
#include <QUrl>

#include <optional>

// How a request runs. connectToHost() looks the name up (Qt's look-up runs on a thread
// of its own while the event loop runs). get() hands the addresses found to libcurl,
// which opens the one connection of the request, sends it and parses the reply
// (CurlTransfer.cpp). libcurl's multi interface is driven from the event loop: a socket
// notifier per socket libcurl watches and one precise timer for its time-outs (a coarse
// one would leave the transfer idle between reads). The callbacks only record what
// happened; the client's signals are emitted between libcurl calls, so a handler may do
// anything, even ask for another transfer (which is refused).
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

class HttpClient::Private
{
public:
    explicit Private(HttpClient& q) : transfer_(q) {}

    CurlTransfer transfer_;
    HostAddress host_;
    ProxySetting proxy_;
    std::optional<Destination> destination_; // looked up by connectToHost()
    bool busy_ = false;
};

HttpClient::HttpClient(QObject* parent) : QObject(parent), d_(new Private(*this)) {}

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
    d_->transfer_.setStallTimeout(qMax(0, seconds));
}

int HttpClient::stallTimeout() const
{
    return d_->transfer_.stallTimeout();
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
    d_->destination_ = d_->transfer_.lookUp(d_->host_, d_->proxy_);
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

    using Hop = CurlTransfer::Hop;
    bool begun = false;
    QString failure;
    int refusedStatus = 0; // the final reply's status when it was not 200
    for (int hop = 0;; ++hop) {
        Hop state;
        state.sink = &sink;
        try {
            if (hop > 0)
                destination = d_->transfer_.lookUp(hostOf(url), d_->proxy_);
            d_->transfer_.run(state, url, destination);
        } catch (...) {
            if (begun || state.kind == Hop::Kind::Body)
                emit workEnd(WorkMode::Read);
            throw;
        }
        if (state.kind == Hop::Kind::Body)
            begun = true;

        if (const QString tls =
                state.trust.failureOf(state.result, state.errors, destination.target.name);
            !tls.isEmpty()) {
            // Nothing of an unchecked connection is used, whichever hop it was.
            if (hop == 0)
                d_->destination_.reset();
            throw ConnectionFailure(tls);
        }
        if (const QString refused =
                CurlTransfer::connectionFailureOf(state, destination.target.name);
            !refused.isEmpty()) {
            if (hop == 0) {
                // The request never reached the host: as if connecting had failed.
                d_->destination_.reset();
                throw ConnectionFailure(refused);
            }
            failure = refused;
            break;
        }
        if (state.kind == Hop::Kind::Redirect) {
            const Redirect redirect = followRedirect(url, state.location, hop);
            if (!redirect.failure.isEmpty()) {
                failure = redirect.failure;
                break;
            }
            url = redirect.next;
            continue;
        }
        failure = CurlTransfer::failureOf(state);
        if (state.kind == Hop::Kind::Refused)
            refusedStatus = int(state.status);
        if (failure.isEmpty() && state.kind != Hop::Kind::Body)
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
