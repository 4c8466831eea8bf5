/*
 * Splits a host text into name, port and https flag, taking the prefix off first, then reading
 * brackets or a single colon, and checking port and name last.
 */
#include "HostAddress.h"

#include "Failure.h"

namespace quvix {

namespace {

const QLatin1String kSecurePrefix("https://");

} // namespace

HostAddress HostAddress::parse(const QString& text)
{
    HostAddress result;
    QString host = text;
    if (host.startsWith(kSecurePrefix, Qt::CaseInsensitive)) {
        result.secure = true;
        result.port = kHttpsPort;
        host.remove(0, kSecurePrefix.size());
    }
    QString portText;
    bool hasPort = false;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw Failure(QStringLiteral("Invalid host name %1.").arg(text));
        // In "[::1]:8080" the bracket closes at 4, so the name is the 3 characters "::1" and the
        // rest ":8080".
        result.name = host.mid(1, close - 1);
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                throw Failure(QStringLiteral("Invalid host name %1.").arg(text));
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
        // Checked before the cast, which would turn 65616 into 80. An empty port, as in "x:",
        // fails here too.
        if (!ok || port == 0 || port > 65535)
            throw Failure(QStringLiteral("Invalid port in host name %1.").arg(text));
        result.port = static_cast<quint16>(port);
    }
    if (result.name.isEmpty())
        throw Failure(QStringLiteral("No host name given."));
    if (result.name.contains(QLatin1Char('/')))
        throw Failure(QStringLiteral("Invalid host name %1.").arg(text));
    return result;
}

} // namespace quvix
