#pragma once

// HTTP client for Update: the call shape the program uses (set host, connect, get into
// a byte string or a stream, disconnect) and the events it listens to (status text,
// work begin with the expected size, work with the count so far).
//
// Every call waits in a local event loop, so the window keeps painting and answering
// while a transfer runs. Failures throw quvix::Failure with a message fit for the user:
// the reply's status line for an error reply ("404 Not Found"), a plain sentence for an
// unknown host or a refused connection. After any failure the next request works.
//
// Request settings for every request: User-Agent "Mozilla/3.0 (compatible; Indy Library)",
// Accept "text/html, */*", Content-Type "text/html", Accept-Encoding "identity" (the body
// arrives byte for byte as the server holds it), redirects (301, 302, 303, 307, 308)
// followed up to 20 times, also to another host or port but only to http and https
// addresses, no cookies, no proxy, no read time-out, port 80 unless the host names one
// ("name:port").

#include <QByteArray>
#include <QObject>
#include <QString>

class QIODevice;

namespace quvix {

class HttpClient : public QObject
{
    Q_OBJECT

public:
    enum class WorkMode { Read, Write };

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // "name" or "name:port".
    void setHost(const QString& host);
    QString host() const;

    // Resolves the host and opens a connection; throws Failure when it cannot.
    void connectToHost();
    bool isConnected() const;
    // Emits "Disconnecting." and "Disconnected." when connected; drops idle connections.
    void disconnectFromHost();

    // True while a get() waits for its reply. A second get() meanwhile (reached through
    // the local event loop) is refused with a Failure rather than mixing two transfers.
    bool isBusy() const;

    // Both forms connect first when not connected. document is a path on the host,
    // "/" added in front when missing; a query part ("?a=b") is kept.

    // Fetches a document and returns the whole body of the final reply.
    QByteArray get(const QString& document);
    // Fetches a document and writes the body of the final reply into sink as it
    // arrives (memory stays flat). The caller owns sink, opened for writing. Nothing of
    // an error reply's body reaches sink; on failure sink may hold a partial body.
    void get(const QString& document, QIODevice& sink);

signals:
    // "Resolving hostname %s.", "Connecting to %s.", "Connected.",
    // "Disconnecting.", "Disconnected."
    void status(const QString& text);
    // expected is the announced size, or 0 and less when none was announced.
    void workBegin(quvix::HttpClient::WorkMode mode, qint64 expected);
    void work(quvix::HttpClient::WorkMode mode, qint64 countSoFar);
    void workEnd(quvix::HttpClient::WorkMode mode);

private:
    class Private;
    Private* d_; // owned
};

} // namespace quvix
