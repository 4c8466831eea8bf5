#pragma once

// The texts of the HTTP client's failures, as the user reads them; internal to
// quvix_http. The transfer, the request's addresses and the trust decide which one
// applies; the words live here, in one place.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace quvix::httpMessages {

// How much of a server's text (a reason phrase, an address) a message quotes.
constexpr qsizetype kMaxQuoted = 200;

// Text the server chose, as a message may quote it: bounded, one line.
QString quoted(QByteArrayView bytes);

// Before anything is sent.
QString noHostName();
QString anotherTransferRunning();
QString invalidDocumentName(const QString& document);
QString outOfMemory();

// Reaching the host; systemError is the system's code behind a failed connect.
QString hostNotFound(const QString& name);
QString connectionRefused();
QString cannotConnect(const QString& name, long systemError);
QString connectTimedOut(const QString& name);

// Reaching the proxy; proxy is its name, or its "host:port" once it is asked.
QString proxyNotFound(const QString& proxy);
QString proxyRefusedConnection(const QString& proxy);
QString cannotConnectToProxy(const QString& proxy, long systemError);
QString proxyConnectTimedOut(const QString& proxy);
QString proxyClosedConnection(const QString& proxy);
// statusLine is the proxy's "HTTP/1.1 407 Proxy Authentication Required".
QString proxyRefusedRequest(const QString& proxy, const QByteArray& statusLine);

// The reply. A final reply other than 200 reads as its code and reason phrase
// ("404 Not Found"), the code alone when the status line has no reason.
QString refusedReply(long status, const QByteArray& statusLine);
QString noReply();
QString notHttp();
QString malformedReply();
QString headersTooLarge();
QString closedEarly();
QString cannotWrite(const QString& reason);
QString transferFailed(const QString& reason);

// The wait.
QString stalled(int seconds);
QString cancelled();

// Redirects; location is the reply's Location as the server sent it.
QString redirectWithoutLocation();
QString tooManyRedirects();
QString redirectNotWebAddress(QByteArrayView location);
QString redirectNotSecure(QByteArrayView location);

// TLS; detail is the TLS library's reason, without a full stop.
QString certificateFileUnreadable(const QByteArray& file);
QString certificateFileUnsupported();
QString certificateRefused(const QString& name, QByteArrayView detail);
QString secureConnectionFailed(const QString& name, QByteArrayView detail);

} // namespace quvix::httpMessages
