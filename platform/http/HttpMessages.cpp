/*
 * Turns the facts of a failure, such as a name, an error code or a status line, into the finished
 * sentence the user reads. The functions keep no state, so they can be called in any order. Reason
 * phrases, redirect addresses and TLS details pass through quoted() first, and connect error codes
 * through systemReason(). Where a sentence ends with a reason, the full stop is added here, so the
 * reason passed in should come without one.
 */
#include "HttpMessages.h"

#include <system_error>

namespace quvix::httpMessages {

namespace {

// The system's own words for an error code.
QString systemReason(long systemError)
{
    // The category reads the code as the platform's own kind: errno on Linux and the like, a
    // Windows error code on Windows. Its text comes in the local 8-bit encoding, hence this
    // conversion.
    return QString::fromLocal8Bit(std::system_category().message(int(systemError)));
}

} // namespace

QString quoted(QByteArrayView bytes)
{
    // Cutting before converting bounds the work however long the input is. Latin-1 gives every
    // byte a character, so no input fails to decode, and simplified() turns line breaks and runs
    // of blanks into single spaces.
    QString text = QString::fromLatin1(bytes.first(qMin(bytes.size(), kMaxQuoted))).simplified();
    // The original length decides: 250 bytes give at most 200 characters and the dots, exactly 200
    // bytes give no dots.
    if (bytes.size() > kMaxQuoted)
        text += QStringLiteral("...");
    return text;
}

QString noHostName()
{
    return QStringLiteral("No host name given.");
}

QString anotherTransferRunning()
{
    return QStringLiteral("Another transfer is still running.");
}

QString invalidDocumentName(const QString& document)
{
    return QStringLiteral("Invalid document name %1.").arg(document);
}

QString outOfMemory()
{
    return QStringLiteral("Out of memory.");
}

QString hostNotFound(const QString& name)
{
    return QStringLiteral("Host not found: %1.").arg(name);
}

QString connectionRefused()
{
    return QStringLiteral("Connection refused.");
}

QString cannotConnect(const QString& name, long systemError)
{
    // Both values go into one arg() call, which fills the places in a single pass; with chained
    // calls a "%2" inside the name would be taken for a place to fill.
    return QStringLiteral("Cannot connect to %1: %2.").arg(name, systemReason(systemError));
}

QString connectTimedOut(const QString& name)
{
    return QStringLiteral("Cannot connect to %1: the connection timed out.").arg(name);
}

QString proxyNotFound(const QString& proxy)
{
    return QStringLiteral("Proxy not found: %1.").arg(proxy);
}

QString proxyRefusedConnection(const QString& proxy)
{
    return QStringLiteral("The proxy %1 refused the connection.").arg(proxy);
}

QString cannotConnectToProxy(const QString& proxy, long systemError)
{
    return QStringLiteral("Cannot connect to the proxy %1: %2.")
        .arg(proxy, systemReason(systemError));
}

QString proxyConnectTimedOut(const QString& proxy)
{
    return QStringLiteral("Cannot connect to the proxy %1: the connection timed out.").arg(proxy);
}

QString proxyClosedConnection(const QString& proxy)
{
    return QStringLiteral("The proxy %1 closed the connection.").arg(proxy);
}

QString proxyRefusedRequest(const QString& proxy, const QByteArray& statusLine)
{
    const QByteArray line = statusLine.trimmed();
    // The first space ends the version: in "HTTP/1.1 407 Proxy Authentication Required" it is at
    // index 8, so the text from index 9 on, code included, is quoted.
    const qsizetype afterVersion = line.indexOf(' ');
    const QString rest = afterVersion < 0 ? QString() : quoted(line.sliced(afterVersion + 1));
    return QStringLiteral("The proxy %1 refused the request: %2.").arg(proxy, rest);
}

QString refusedReply(long status, const QByteArray& statusLine)
{
    // "HTTP/1.1 404 Not Found": the code and the reason phrase.
    const QByteArray line = statusLine.trimmed();
    const qsizetype afterVersion = line.indexOf(' ');
    // Here the second space is wanted, at index 12 in the example, so the reason starts at 13. A
    // line such as "HTTP/1.1 204" has no second space, which leaves the reason empty and the
    // message "204".
    const qsizetype afterCode = afterVersion < 0 ? -1 : line.indexOf(' ', afterVersion + 1);
    const QString reason = afterCode < 0 ? QString() : quoted(line.sliced(afterCode + 1));
    // The number comes from the status passed in, not from the line's own text.
    return reason.isEmpty() ? QString::number(status)
                            : QString::number(status) + QLatin1Char(' ') + reason;
}

QString noReply()
{
    return QStringLiteral("The server sent no reply.");
}

QString notHttp()
{
    return QStringLiteral("The server's reply is not HTTP.");
}

QString malformedReply()
{
    return QStringLiteral("The server's reply is malformed.");
}

QString headersTooLarge()
{
    return QStringLiteral("The server's reply headers are too large.");
}

QString closedEarly()
{
    return QStringLiteral("The server closed the connection before the transfer was complete.");
}

QString cannotWrite(const QString& reason)
{
    return QStringLiteral("Cannot write the received data: %1.").arg(reason);
}

QString transferFailed(const QString& reason)
{
    return QStringLiteral("The transfer failed: %1.").arg(reason);
}

QString stalled(int seconds)
{
    // One second needs the singular; any other count takes the plural form.
    return seconds == 1 ? QStringLiteral("The server sent nothing for 1 second.")
                        : QStringLiteral("The server sent nothing for %1 seconds.").arg(seconds);
}

QString cancelled()
{
    return QStringLiteral("The transfer was cancelled.");
}

QString redirectWithoutLocation()
{
    return QStringLiteral("The server redirected the request without saying where to.");
}

QString tooManyRedirects()
{
    return QStringLiteral("Too many redirects.");
}

QString redirectNotWebAddress(QByteArrayView location)
{
    return QStringLiteral("The server redirected the request to %1, which is no web address.")
        .arg(quoted(location));
}

QString redirectNotSecure(QByteArrayView location)
{
    return QStringLiteral("The server redirected a secure request to %1, which is not secure.")
        .arg(quoted(location));
}

QString certificateFileUnreadable(const QByteArray& file)
{
    // The path is held as raw bytes, so it is decoded with the system's local encoding for
    // display.
    return QStringLiteral("The certificates in %1 (SSL_CERT_FILE) cannot be read.")
        .arg(QString::fromLocal8Bit(file));
}

QString certificateFileUnsupported()
{
    return QStringLiteral(
        "This program's TLS library cannot add the certificates of SSL_CERT_FILE.");
}

QString certificateRefused(const QString& name, QByteArrayView detail)
{
    // The detail is bounded and put on one line like a server's text, so a long library reason
    // cannot swamp the message.
    return QStringLiteral("The certificate of %1 was refused: %2.").arg(name, quoted(detail));
}

QString secureConnectionFailed(const QString& name, QByteArrayView detail)
{
    return QStringLiteral("The secure connection to %1 failed: %2.").arg(name, quoted(detail));
}

} // namespace quvix::httpMessages
