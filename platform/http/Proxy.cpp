/*
 * Decides, for one scheme and host, whether a request goes direct or through a proxy, and parses
 * the address of that proxy. ProxySetting::proxyFor() answers at once for a fixed choice; for the
 * system's choice it goes to the environment or, on Windows, to the Internet settings. Both of
 * those paths first find an entry for the scheme, then test the host against the exemptions, and
 * only then parse the address, so an unusable address does no harm to a host that is asked
 * directly. Failures name where the address came from, never its text, which may hold a password.
 */
#include "Proxy.h"

#include "Failure.h"
#include "WindowsProxyConfig.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace quvix {

namespace {

// The pattern is compiled once, at first use, and shared by later calls. A run of commas and
// blanks counts as one separator.
const QRegularExpression& listSeparators()
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return separators;
}

// Strips the brackets of an IPv6 address, "[::1]" becoming "::1", so that it can be parsed and
// compared as an address. Other text comes back unchanged.
QString withoutBrackets(QString host)
{
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return host;
}

#ifndef Q_OS_WIN
// The first of the variables that is set and not empty, with its name.
std::optional<std::pair<QByteArray, QString>> firstSet(std::initializer_list<const char*> names)
{
    // The order of the names is their precedence. A variable holding only blanks counts as unset,
    // so the search goes on to the next name.
    for (const char* name : names) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty())
            return std::make_pair(QByteArray(name), value);
    }
    return std::nullopt;
}

std::optional<ProxyServer> fromEnvironment(const QString& scheme, const QString& host)
{
    const bool secure = scheme == QLatin1String("https");
    // The variable's name travels with its value because the failure below has to name it without
    // showing the value.
    std::optional<std::pair<QByteArray, QString>> found =
        secure ? firstSet({"https_proxy", "HTTPS_PROXY"}) : firstSet({"http_proxy"});
    // The general variables are a fallback: they are read only when the scheme's own variable gave
    // nothing.
    if (!found)
        found = firstSet({"all_proxy", "ALL_PROXY"});
    if (!found)
        return std::nullopt;
    if (const auto exempt = firstSet({"no_proxy", "NO_PROXY"});
        exempt && NoProxyMatches(exempt->second, host))
        return std::nullopt;
    std::optional<ProxyServer> server = ParseProxyAddress(found->second);
    if (!server)
        throw Failure(QStringLiteral("%1 is not a proxy address Update can use (it takes "
                                     "http://[user:password@]host:port).")
                          .arg(QString::fromLatin1(found->first)));
    return server;
}

#else
std::optional<ProxyServer> fromWindows(const QString& scheme, const QString& host)
{
    const WindowsProxyConfig config = ReadWindowsProxyConfig();
    // An empty entry means that the settings list no proxy for this scheme, so the request goes
    // direct.
    const QString entry = WinHttpProxyFor(QString::fromStdWString(config.proxy), scheme);
    if (entry.isEmpty() || WinHttpBypasses(QString::fromStdWString(config.bypass), host))
        return std::nullopt;
    std::optional<ProxyServer> server = ParseProxyAddress(entry);
    if (!server)
        throw Failure(QStringLiteral("The proxy in the Internet settings is not a proxy "
                                     "address Update can use."));
    return server;
}
#endif

} // namespace

QString ProxyServer::shown() const
{
    // A colon in the host can only mean an IPv6 address, whose brackets keep the port apart: "::1"
    // with port 3128 reads "[::1]:3128".
    const QString name =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return name + QLatin1Char(':') + QString::number(port);
}

ProxySetting ProxySetting::system()
{
    ProxySetting setting;
    setting.kind_ = Kind::System;
    return setting;
}

ProxySetting ProxySetting::server(ProxyServer server)
{
    ProxySetting setting;
    setting.kind_ = Kind::Server;
    setting.server_ = std::move(server);
    return setting;
}

ProxySetting ProxySetting::parse(const QString& text, const QString& source)
{
    const QString trimmed = text.trimmed();
    // Empty text means the system's proxy, not a direct connection; only "none" turns proxies off.
    // Both words are tested before parsing, since either would otherwise pass as a host name.
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0)
        return system();
    if (trimmed.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return none();
    std::optional<ProxyServer> parsed = ParseProxyAddress(trimmed);
    if (!parsed)
        throw Failure(QStringLiteral("%1 is not a proxy setting: give system, none or "
                                     "http://[user:password@]host:port.")
                          .arg(source));
    return server(std::move(*parsed));
}

std::optional<ProxyServer> ProxySetting::proxyFor(const QString& scheme, const QString& host) const
{
    switch (kind_) {
    case Kind::None:
        return std::nullopt;
    case Kind::Server:
        return server_;
    // The system's case leaves the switch for the platform code below; the other two ignore scheme
    // and host.
    case Kind::System:
        break;
    }
#ifdef Q_OS_WIN
    return fromWindows(scheme, host);
#else
    return fromEnvironment(scheme, host);
#endif
}

std::optional<ProxyServer> ParseProxyAddress(const QString& text)
{
    QString address = text.trimmed();
    if (address.isEmpty())
        return std::nullopt;
    if (!address.contains(QLatin1String("://")))
        address.prepend(QLatin1String("http://"));
    const QUrl url(address, QUrl::StrictMode);
    // A lone "/" after the host is accepted, but a longer path, a query or a fragment shows that
    // the text is no plain proxy address.
    if (!url.isValid() || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) ||
        url.hasQuery() || url.hasFragment())
        return std::nullopt;
    ProxyServer server;
    server.host = url.host(QUrl::FullyDecoded);
    // The default fills in for a missing port only; an explicit port 0 is refused by the next
    // test.
    const int port = url.port(1080);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    server.port = static_cast<quint16>(port);
    // Credentials are percent-encoded in the address, so "p%40ss" is kept as "p@ss".
    server.user = url.userName(QUrl::FullyDecoded);
    server.password = url.password(QUrl::FullyDecoded);
    return server;
}

bool NoProxyMatches(const QString& list, const QString& given)
{
    const QString trimmedList = list.trimmed();
    if (trimmedList == QLatin1String("*"))
        return true;
    // Host and entries are both lowercased, which makes the plain comparisons below ignore case.
    // Trailing dots go too, so "example.com." equals "example.com".
    QString host = withoutBrackets(given).toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    // Null when the host is a name; this chooses between the address rules and the name rules for
    // each entry.
    const QHostAddress address(host);
    const QStringList entries = trimmedList.split(listSeparators(), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        entry = withoutBrackets(entry.toLower());
        if (!address.isNull()) {
            if (const qsizetype slash = entry.indexOf(QLatin1Char('/')); slash >= 0) {
                const auto subnet = QHostAddress::parseSubnet(entry);
                if (!subnet.first.isNull() && address.isInSubnet(subnet))
                    return true;
            } else if (QHostAddress(entry) == address) {
                return true;
            }
            continue;
        }
        while (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        while (entry.endsWith(QLatin1Char('.')))
            entry.chop(1);
        // An entry made of dots alone is now empty and names no host.
        if (entry.isEmpty())
            continue;
        if (host == entry ||
            (host.endsWith(entry) && host.at(host.size() - entry.size() - 1) == QLatin1Char('.')))
            return true;
    }
    return false;
}

QString WinHttpProxyFor(const QString& list, const QString& scheme)
{
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    const QStringList entries = list.split(separators, Qt::SkipEmptyParts);
    QString any;
    for (const QString& entry : entries) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0) {
            // The first entry without "=" is only remembered, because an entry for the scheme wins
            // even when it comes later: "a:80;https=b:443" gives "b:443" for https and "a:80" for
            // http.
            if (any.isEmpty())
                any = entry;
            continue;
        }
        if (entry.left(equals).compare(scheme, Qt::CaseInsensitive) == 0)
            return entry.mid(equals + 1);
    }
    return any;
}

bool WinHttpBypasses(const QString& list, const QString& given)
{
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    const QString host = withoutBrackets(given);
    const QStringList entries = list.split(separators, Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        if (entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            // An IPv6 address such as "::1" has no dot either, so the address check keeps it from
            // counting as a local name.
            if (!host.contains(QLatin1Char('.')) && QHostAddress(host).isNull())
                return true;
            continue;
        }
        QStringList pieces = entry.split(QLatin1Char('*'));
        for (QString& piece : pieces)
            piece = QRegularExpression::escape(piece);
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(pieces.join(QStringLiteral(".*"))),
            QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(host).hasMatch())
            return true;
    }
    return false;
}

} // namespace quvix
