#include "UpdateFetch.h"

#include "Failure.h"
#include "HttpClient.h"
#include "LargePages.h"
#include "ListSerialStore.h"
#include "UpdateListModel.h"
#include "UpdateSettings.h"

#include <QIODevice>

#include <cstring>

namespace quvix {

namespace {

// The body of a list reply, refused once it would grow past the bound. Room for the
// whole bound is taken at the first byte: the system lends the memory only as it is
// written, so a small list costs little, and a large one is never moved to grow.
class ListBuffer : public QIODevice
{
public:
    ListBuffer() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    // The size the reply announced: more than the bound fails at the first byte.
    void announce(qint64 expected)
    {
        if (expected > kMaxUpdateListSize)
            tooLarge_ = true;
    }

    bool tooLarge() const { return tooLarge_; }
    QByteArray take()
    {
        bytes_.truncate(used_);
        used_ = 0;
        return std::move(bytes_);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (tooLarge_ || used_ + size > kMaxUpdateListSize) {
            tooLarge_ = true;
            setErrorString(listTooLargeText());
            return -1;
        }
        if (bytes_.isEmpty()) {
            bytes_.resize(kMaxUpdateListSize);
            preferLargePages(bytes_.constData(), bytes_.size());
        }
        std::memcpy(bytes_.data() + used_, data, static_cast<size_t>(size));
        used_ += size;
        return size;
    }

private:
    QByteArray bytes_; // holds used_ bytes of the body, then room
    qint64 used_ = 0;
    bool tooLarge_ = false;
};

// A signature document: small, refused once it grows past kMaxSignatureSize.
class SignatureBuffer : public QIODevice
{
public:
    SignatureBuffer() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    const QByteArray& bytes() const { return bytes_; }
    bool tooLarge() const { return tooLarge_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (bytes_.size() + size > kMaxSignatureSize) {
            tooLarge_ = true;
            setErrorString(notSignedText());
            return -1;
        }
        bytes_.append(data, size);
        return size;
    }

private:
    QByteArray bytes_;
    bool tooLarge_ = false;
};

// The list's signature from the host, or nothing when the host has none to give: any
// final reply other than 200, or a document too large to be one. Other failures (the
// connection, a stall) are thrown as they are.
std::optional<QByteArray> fetchSignature(HttpClient& http, const QString& document)
{
    SignatureBuffer signature;
    try {
        http.get(signatureDocument(document), signature);
    } catch (const StatusFailure&) {
        return std::nullopt;
    } catch (const Failure&) {
        if (signature.tooLarge())
            return std::nullopt;
        throw;
    }
    return signature.bytes();
}

} // namespace

QString listTooLargeText()
{
    return QStringLiteral("The update list is larger than %1 MiB.")
        .arg(kMaxUpdateListSize / (1024 * 1024));
}

ProxySetting configuredProxy()
{
    const ProxySettingText setting = proxySettingValue();
    return ProxySetting::parse(setting.text, setting.source);
}

FetchedList fetchUpdateList(HttpClient& http, UpdateListModel& rows, const HostAddress& host,
                            const QString& document, const QString& programFolder)
{
    FetchedList fetched;
    runGuarded(
        [&] {
            const ConfiguredKeys keys = publisherKeysFor(host);
            fetched.outcome =
                requestUpdateList(http, rows, host, document, programFolder, keys.keys);
        },
        [&](const QString& message) { fetched.failure = message; });
    return fetched;
}

ConfiguredKeys publisherKeysFor(const HostAddress& host)
{
    bool mainSite = false;
    try {
        mainSite = HostAddress::parse(mainUpdateHost()) == host;
    } catch (const Failure&) {
        // A main host that is none is said when it is asked; no list comes from it.
    }
    return configuredPublisherKeys(host.name, host.port, mainSite);
}

ListOutcome requestUpdateList(HttpClient& http, UpdateListModel& rows, const HostAddress& host,
                              const QString& document, const QString& programFolder,
                              const PublisherKeys& keys, bool statusesInBackground)
{
    http.setProxy(configuredProxy());
    ListBuffer body;
    QMetaObject::Connection announced = QObject::connect(
        &http, &HttpClient::workBegin,
        [&body](HttpClient::WorkMode, qint64 expected) { body.announce(expected); });
    std::optional<QByteArray> signature;
    try {
        const HostConnection connection(http, host);
        http.get(document, body);
        QObject::disconnect(announced);
        if (!keys.empty())
            signature = fetchSignature(http, document);
    } catch (const Failure&) {
        QObject::disconnect(announced);
        if (body.tooLarge())
            throw Failure(listTooLargeText());
        throw;
    }

    QByteArray bytes = body.take();
    ListTrust trust;
    if (!keys.empty()) {
        // One store per host and document: a list of one never holds back another's.
        const QString site =
            QStringLiteral("%1://%2:%3")
                .arg(host.secure ? QStringLiteral("https") : QStringLiteral("http"), host.name)
                .arg(host.port);
        ListSerialStore serials;
        trust = checkSignedList(bytes, signature, keys, serials.highest(site, document),
                                QDateTime::currentDateTimeUtc());
        serials.record(site, document, trust.serial);
    }
    rows.setTrust(trust);
    ParsedUpdateList parsed = parseUpdateList(std::move(bytes));
    if (parsed.outcome != ListOutcome::Rows)
        return parsed.outcome;
    rows.appendRows(std::move(parsed.rows));
    if (statusesInBackground)
        rows.refreshStatusesInBackground(programFolder);
    else
        rows.refreshStatuses(programFolder);
    return ListOutcome::Rows;
}

} // namespace quvix
