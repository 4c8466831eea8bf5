/*
 * Builds the URL of a request from a host and a document, and works out the next URL when a reply
 * redirects. documentUrl() and hostOf() convert in opposite directions, so a redirect's target can
 * be turned back into a host to connect to.
 */
#include "RequestUrl.h"

#include "Failure.h"
#include "HttpMessages.h"

namespace quvix {

namespace {

constexpr int kMaxRedirects = 20;

quint16 defaultPort(const QString& scheme)
{
    return scheme == QLatin1String("https") ? HostAddress::kHttpsPort : HostAddress::kHttpPort;
}

} // namespace

QUrl documentUrl(const HostAddress& host, const QString& document)
{
    QString path = document;
    QString query;
    // The query is split off first because setPath() would encode the "?" as part of the path.
    // "list?a=b" gives the path "/list" and the query "a=b".
    if (const qsizetype mark = path.indexOf(QLatin1Char('?')); mark >= 0) {
        query = path.mid(mark + 1);
        path.truncate(mark);
    }
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    QUrl url;
    url.setScheme(host.secure ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host.name);
    if (host.port != (host.secure ? HostAddress::kHttpsPort : HostAddress::kHttpPort))
        url.setPort(host.port);
    url.setPath(path, QUrl::TolerantMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::TolerantMode);
    if (!url.isValid())
        throw Failure(httpMessages::invalidDocumentName(document));
    return url;
}

bool isSecure(const QUrl& url)
{
    return url.scheme() == QLatin1String("https");
}

HostAddress hostOf(const QUrl& url)
{
    // A URL without a port gets its scheme's default back here.
    return HostAddress{url.host(), static_cast<quint16>(url.port(defaultPort(url.scheme()))),
                       isSecure(url)};
}

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Redirect followRedirect(const QUrl& from, const QByteArray& location, int followed)
{
    if (location.isEmpty())
        return {{}, httpMessages::redirectWithoutLocation()};
    QUrl target = from.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode));
    target.setFragment(QString());
    // The count is of hops already taken, so 19 still allows one more and 20 is refused.
    if (followed >= kMaxRedirects)
        return {{}, httpMessages::tooManyRedirects()};
    if (!target.isValid() || target.host().isEmpty() ||
        (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https")))
        return {{}, httpMessages::redirectNotWebAddress(location)};
    // Only the step from https to http is refused; http to https is allowed.
    if (isSecure(from) && !isSecure(target))
        return {{}, httpMessages::redirectNotSecure(location)};
    return {target, {}};
}

} // namespace quvix
