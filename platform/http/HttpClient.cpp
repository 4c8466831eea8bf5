#include "HttpClient.h"

#include "Failure.h"

#include <QBuffer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

// connectToHost() resolves the name and opens a TCP connection of its own, so that an
// unknown host or a refused connection fails there with a plain sentence; it closes that
// connection again at once and the request itself goes through Qt's network access
// manager, which keeps its connections alive until disconnectFromHost() drops them.

namespace quvix {

namespace {

constexpr quint16 kDefaultPort = 80;
constexpr int kMaxRedirects = 20;
// Bytes read from the reply per write into the sink.
constexpr qint64 kChunk = 256 * 1024;
// What the reply may hold unread before Qt stops reading from the socket: bounds memory
// whatever the file's size, yet keeps the network busy while the sink writes.
constexpr qint64 kReplyBuffer = 4 * 1024 * 1024;

// Keeps no cookies and sends none.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

struct HostPort
{
    QString name;
    quint16 port = kDefaultPort;
};

// "name", "name:port", "[v6]" or "[v6]:port".
HostPort parseHost(const QString& host)
{
    HostPort result;
    QString portText;
    bool hasPort = false;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw Failure(QStringLiteral("Invalid host name %1.").arg(host));
        result.name = host.mid(1, close - 1);
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                throw Failure(QStringLiteral("Invalid host name %1.").arg(host));
            hasPort = true;
            portText = rest.mid(1);
        }
    } else if (host.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = host.indexOf(QLatin1Char(':'));
        result.name = host.left(colon);
        hasPort = true;
        portText = host.mid(colon + 1);
    } else {
        result.name = host; // a bare IPv6 address has several colons and no port
    }
    if (hasPort) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            throw Failure(QStringLiteral("Invalid port in host name %1.").arg(host));
        result.port = static_cast<quint16>(port);
    }
    if (result.name.isEmpty())
        throw Failure(QStringLiteral("No host name given."));
    return result;
}

QString hostNotFound(const QString& name)
{
    return QStringLiteral("Host not found: %1.").arg(name);
}

QString closedEarly()
{
    return QStringLiteral("The server closed the connection before the transfer was complete.");
}

// The redirect replies that are followed, as browsers follow them.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QNetworkRequest makeRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("Content-Type", "text/html");
    // The body is stored byte for byte as the server holds it.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(0);
    return request;
}

} // namespace

class HttpClient::Private
{
public:
    QNetworkAccessManager manager;
    QString host;
    bool connected = false;
    bool busy = false;
};

HttpClient::HttpClient(QObject* parent) : QObject(parent), d_(new Private)
{
    d_->manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    d_->manager.setCookieJar(new NoCookies(&d_->manager));
    d_->manager.setAutoDeleteReplies(false);
    d_->manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    d_->manager.setTransferTimeout(0);
}

HttpClient::~HttpClient()
{
    delete d_;
}

void HttpClient::setHost(const QString& host)
{
    if (host != d_->host)
        d_->connected = false;
    d_->host = host;
}

QString HttpClient::host() const
{
    return d_->host;
}

bool HttpClient::isConnected() const
{
    return d_->connected;
}

bool HttpClient::isBusy() const
{
    return d_->busy;
}

void HttpClient::connectToHost()
{
    const HostPort target = parseHost(d_->host);
    d_->connected = false;

    emit status(QStringLiteral("Resolving hostname %1.").arg(target.name));
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(target.name)) {
        addresses.append(literal);
    } else {
        QEventLoop loop;
        QHostInfo info;
        QHostInfo::lookupHost(target.name, &loop, [&](const QHostInfo& result) {
            info = result;
            loop.quit();
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        addresses = info.addresses();
    }
    if (addresses.isEmpty())
        throw Failure(hostNotFound(target.name));

    emit status(QStringLiteral("Connecting to %1.").arg(target.name));
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QString error;
    for (const QHostAddress& address : std::as_const(addresses)) {
        QEventLoop loop;
        bool ok = false;
        connect(&socket, &QTcpSocket::connected, &loop, [&] {
            ok = true;
            loop.quit();
        });
        connect(&socket, &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
            error = e == QAbstractSocket::ConnectionRefusedError
                        ? QStringLiteral("Connection refused.")
                        : QStringLiteral("Cannot connect to %1: %2.")
                              .arg(target.name, socket.errorString());
            loop.quit();
        });
        socket.connectToHost(address, target.port);
        loop.exec();
        disconnect(&socket, nullptr, &loop, nullptr);
        socket.abort();
        if (ok) {
            d_->connected = true;
            emit status(QStringLiteral("Connected."));
            return;
        }
    }
    throw Failure(error.isEmpty() ? QStringLiteral("Connection refused.") : error);
}

void HttpClient::disconnectFromHost()
{
    if (!d_->connected)
        return;
    emit status(QStringLiteral("Disconnecting."));
    d_->connected = false;
    d_->manager.clearConnectionCache();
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
    if (d_->busy)
        throw Failure(QStringLiteral("Another transfer is still running."));
    if (!d_->connected)
        connectToHost();
    const HostPort target = parseHost(d_->host);

    QString path = document;
    QString query;
    if (const qsizetype mark = path.indexOf(QLatin1Char('?')); mark >= 0) {
        query = path.mid(mark + 1);
        path.truncate(mark);
    }
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(target.name);
    url.setPort(target.port);
    // Escapes the user typed stay as they are; blanks and the like get escaped.
    url.setPath(path, QUrl::TolerantMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::TolerantMode);
    if (!url.isValid())
        throw Failure(QStringLiteral("Invalid document name %1.").arg(document));

    d_->busy = true;
    struct BusyReset
    {
        bool& busy;
        ~BusyReset() { busy = false; }
    } busyReset{d_->busy};

    QString failure;
    bool begun = false;
    qint64 expected = -1;
    qint64 received = 0;
    QByteArray chunk(kChunk, Qt::Uninitialized);

    // Redirects are followed here rather than by the manager, so that every hop is a
    // reply of its own: no headers of a redirect mix into the final reply's.
    for (int hop = 0;; ++hop) {
        std::unique_ptr<QNetworkReply> reply(d_->manager.get(makeRequest(url)));
        reply->setReadBufferSize(kReplyBuffer);

        enum class Kind { Unknown, Redirect, Body, Error };
        Kind kind = Kind::Unknown;
        QUrl redirectTo;

        // What the reply is, once its headers are in. An error reply stops the transfer
        // before any of its body reaches the sink.
        auto classify = [&]() -> Kind {
            if (kind != Kind::Unknown)
                return kind;
            const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!code.isValid())
                return kind;
            const int status = code.toInt();
            const QVariant location =
                reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
            if (isRedirect(status) && location.isValid()) {
                redirectTo = reply->url().resolved(location.toUrl());
                return kind = Kind::Redirect;
            }
            if (status < 200 || status > 299) {
                const QString reason =
                    reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
                failure = reason.isEmpty() ? QString::number(status)
                                           : QString::number(status) + QLatin1Char(' ') + reason;
                reply->abort();
                return kind = Kind::Error;
            }
            begun = true;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid())
                expected = length.toLongLong();
            emit workBegin(WorkMode::Read, expected);
            return kind = Kind::Body;
        };

        auto drain = [&] {
            if (!failure.isEmpty())
                return;
            const Kind now = classify();
            if (now == Kind::Redirect) {
                while (reply->read(chunk.data(), chunk.size()) > 0) {
                } // a redirect's own body is of no use
                return;
            }
            if (now != Kind::Body)
                return;
            bool progressed = false;
            for (;;) {
                const qint64 n = reply->read(chunk.data(), chunk.size());
                if (n <= 0)
                    break;
                if (sink.write(chunk.constData(), n) != n) {
                    failure = QStringLiteral("Cannot write the received data: %1.")
                                  .arg(sink.errorString());
                    reply->abort();
                    return;
                }
                received += n;
                progressed = true;
            }
            if (progressed)
                emit work(WorkMode::Read, received);
        };

        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] { classify(); });
        connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        disconnect(reply.get(), nullptr, &loop, nullptr);

        if (!reply->isFinished()) {
            // The loop was ended from outside (the application quits).
            reply->abort();
            reply.reset();
            d_->manager.clearConnectionCache();
            d_->connected = false;
            throw Failure(QStringLiteral("The transfer was cancelled."));
        }

        const QNetworkReply::NetworkError error = reply->error();
        if (failure.isEmpty() && error == QNetworkReply::NoError) {
            drain();
            switch (classify()) {
            case Kind::Redirect:
                if (hop >= kMaxRedirects) {
                    failure = QStringLiteral("Too many redirects.");
                } else if (redirectTo.scheme() != QLatin1String("http")
                           && redirectTo.scheme() != QLatin1String("https")) {
                    failure = QStringLiteral("The server redirected the request to %1, which "
                                             "is no web address.")
                                  .arg(redirectTo.toDisplayString());
                } else {
                    url = redirectTo;
                    continue;
                }
                break;
            case Kind::Unknown:
                failure = QStringLiteral("The server sent no reply.");
                break;
            case Kind::Body:
                if (expected >= 0 && received != expected)
                    failure = closedEarly();
                break;
            case Kind::Error:
                break;
            }
        }
        if (failure.isEmpty() && error != QNetworkReply::NoError) {
            classify(); // an error reply whose headers came with the error
            if (failure.isEmpty()) {
                switch (error) {
                case QNetworkReply::RemoteHostClosedError:
                case QNetworkReply::ProtocolFailure:
                case QNetworkReply::UnknownNetworkError:
                    failure = closedEarly();
                    break;
                case QNetworkReply::ConnectionRefusedError:
                    failure = QStringLiteral("Connection refused.");
                    break;
                case QNetworkReply::HostNotFoundError:
                    failure = hostNotFound(reply->url().host());
                    break;
                default:
                    failure = reply->errorString();
                    break;
                }
            }
        }
        break;
    }

    if (begun)
        emit workEnd(WorkMode::Read);
    if (!failure.isEmpty()) {
        // A half-read connection must not serve the next request.
        d_->manager.clearConnectionCache();
        throw Failure(failure);
    }
}

} // namespace quvix
