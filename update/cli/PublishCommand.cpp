/*
 * Prepares an update list for publishing: it fills in each entry's size and SHA-256 from the files
 * in a local folder and can sign the result. publishCommand drives it, loading the keys, letting
 * publishList rebuild the list in memory, signing those new bytes with signList and only then
 * replacing files on disk. Problems with single entries are collected and reported together, while
 * anything that stops the whole run is thrown as Failure and becomes a message and exit status 1.
 * SigningKey owns one OpenSSL key for as long as it is needed.
 */
#include "PublishCommand.h"

#include "Failure.h"
#include "ListSignature.h"
#include "Sha256.h"
#include "SignatureDocument.h"
#include "TextDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace quvix {

namespace {

const QByteArray kMarker = QByteArrayLiteral("UPDATE");
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
// Positions are counted from 0, the product being field 0. An entry with all fields filled here
// therefore has at least eight of them.
constexpr int kSizeField = 5;
constexpr int kRemoteFileField = 4;
constexpr int kDigestField = 7;

void printLine(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stream, "%s\n", bytes.constData());
}

// One entry of the list: where it lies and the file it offers.
struct Entry
{
    // Offsets into the list's bytes and not a copy, so that publishList can later copy what lies
    // between the entries unchanged.
    qsizetype start = 0; // of the line in the list
    qsizetype length = 0;
    int lineNumber = 0; // counted from 1, the marker's line included
    QString path;       // the file under the folder; empty when the entry names none
    // Set by hashFiles when the file cannot be read; the digest then stays empty.
    QString problem;
    qint64 size = 0;
    // As 64 lower-case hex digits, the form that is written into the list.
    QByteArray digest;
};

// The file an entry's remote path names under folder, or an empty string when the path
// would leave it.
QString fileUnder(const QString& folder, QString remote)
{
    // A query is no part of the file's name. For example "\tools\My%20Tool.zip?v=2" loses "?v=2",
    // gets forward slashes and ends as tools/My Tool.zip under folder.
    if (const qsizetype query = remote.indexOf(QLatin1Char('?')); query >= 0)
        remote.truncate(query);
    remote.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts;
    // Split first and decoded afterwards, piece by piece. An encoded "%2e%2e" is thus seen as
    // "..", and a "%2F" turns up as a slash inside one piece; both are refused. Skipping empty
    // pieces makes "/a/b" relative to folder.
    for (const QString& piece : remote.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString part = QUrl::fromPercentEncoding(piece.toUtf8());
        if (part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QLatin1Char('/')) || part.contains(QLatin1Char('\\')))
            return QString();
        parts << part;
    }
    // A path such as "/" or "?x" has no pieces left and names no file.
    if (parts.isEmpty())
        return QString();
    return QDir(folder).filePath(parts.join(QLatin1Char('/')));
}

// Hashes the entries' files on up to two threads, each with a buffer of its own.
void hashFiles(std::vector<Entry*>& entries)
{
    // Shared by the threads: each next++ gives out an index once, so an entry is written by one
    // thread only and needs no lock.
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < entries.size(); i = next++) {
            Entry& entry = *entries[i];
            const std::optional<QByteArray> digest = sha256OfFile(entry.path);
            if (!digest)
                entry.problem = QStringLiteral("%1 cannot be read.").arg(entry.path);
            else
                entry.digest = digest->toHex();
        }
    };
    // hardware_concurrency() may return 0 when the number is unknown, which counts as 1 here; 8
    // becomes 2. The calling thread works too, so at most one helper is started, and none for a
    // single file.
    const unsigned threads = std::min(2u, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && t < entries.size(); ++t)
        helpers.emplace_back(work);
    work();
    // The helpers use this function's variables by reference, so they must have ended before it
    // returns. After the joins the caller can read all results.
    for (std::thread& helper : helpers)
        helper.join();
}

// The fields of a line, cut at '|'.
std::vector<QByteArrayView> fieldsOf(QByteArrayView line)
{
    // The fields are views into line, whose bytes must outlive them. "a||b" gives three fields,
    // the middle one empty, and a line without a bar gives one, so fields[0] exists for any line.
    std::vector<QByteArrayView> fields;
    qsizetype at = 0;
    for (;;) {
        const qsizetype bar = line.indexOf('|', at);
        fields.push_back(line.sliced(at, (bar < 0 ? line.size() : bar) - at));
        if (bar < 0)
            return fields;
        at = bar + 1;
    }
}

struct KeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// No passphrase is asked for: an encrypted key is refused, never prompted for.
int noPassphrase(char*, int, int, void*)
{
    // The callback has to be passed although it supplies nothing: without one, OpenSSL's default
    // would ask on the terminal and hold up a script.
    return 0;
}

} // namespace

// Rounds up to whole KB, so that a file with content never shows as 0: 1 and 1024 bytes give "1
// KB", 1025 gives "2 KB". A negative size counts as 0.
QString listSizeText(qint64 bytes)
{
    return QString::number((qMax<qint64>(bytes, 0) + 1023) / 1024) + QStringLiteral(" KB");
}

// Works in passes: find the lines, check every entry, hash the files, then write the new list.
// When problems is not empty, bytes has not been filled and must not be used.
PublishedList publishList(const QByteArray& list, const QString& folder)
{
    if (!list.startsWith(kMarker))
        throw Failure(QStringLiteral("It is not an update list: it does not start with "
                                     "UPDATE."));
    std::vector<Entry> entries;
    qsizetype at = kMarker.size();
    int lineNumber = 1;
    bool first = true; // the rest of the marker's line is no entry
    while (at <= list.size()) {
        qsizetype end = list.indexOf(kLineEnd, at);
        // The last line may lack its line end.
        if (end < 0)
            end = list.size();
        if (!first && end > at) {
            Entry entry;
            entry.start = at;
            entry.length = end - at;
            entry.lineNumber = lineNumber;
            entries.push_back(entry);
        }
        first = false;
        ++lineNumber;
        at = end + kLineEnd.size();
    }

    PublishedList result;
    // Holds pointers into entries, which must not grow from here on, or they would dangle.
    std::vector<Entry*> toHash;
    for (Entry& entry : entries) {
        const QByteArrayView line = QByteArrayView(list).sliced(entry.start, entry.length);
        const std::vector<QByteArrayView> fields = fieldsOf(line);
        // Decided once for the whole line, so product and path are read in the same encoding.
        const bool utf8 = isUtf8Text(line);
        const QString product = decodeAnsiText(fields[0], utf8);
        const QString remote = fields.size() > kRemoteFileField
                                   ? decodeAnsiText(fields[kRemoteFileField], utf8).trimmed()
                                   : QString();
        const QString where = QStringLiteral("Line %1 (%2): ").arg(entry.lineNumber).arg(product);
        // Each problem ends only its own entry, so one run reports everything that is wrong with
        // the list.
        if (remote.isEmpty()) {
            result.problems << where + QStringLiteral("no remote file.");
            continue;
        }
        entry.path = fileUnder(folder, remote);
        if (entry.path.isEmpty()) {
            result.problems << where +
                                   QStringLiteral("%1 is not a file under %2.").arg(remote, folder);
            continue;
        }
        const QFileInfo info(entry.path);
        if (!info.isFile()) {
            result.problems << where + QStringLiteral("%1 is not in %2.").arg(remote, folder);
            continue;
        }
        entry.size = info.size();
        toHash.push_back(&entry);
    }
    // Hashing can take long with large files, so it starts only when every entry has its file.
    if (!result.problems.isEmpty())
        return result;
    hashFiles(toHash);
    // Goes through entries in list order, so the messages do not depend on which thread finished
    // first.
    for (const Entry& entry : entries) {
        if (!entry.problem.isEmpty())
            result.problems
                << QStringLiteral("Line %1: %2").arg(entry.lineNumber).arg(entry.problem);
    }
    if (!result.problems.isEmpty())
        return result;

    QByteArray out;
    // Only an estimate to spare reallocations; the array grows if it is not enough.
    out.reserve(list.size() + qsizetype(entries.size()) * 80);
    qsizetype copied = 0;
    for (const Entry& entry : entries) {
        // Copies what lies before the entry byte for byte: the marker's line, line ends and blank
        // lines.
        out.append(QByteArrayView(list).sliced(copied, entry.start - copied));
        const QByteArrayView line = QByteArrayView(list).sliced(entry.start, entry.length);
        std::vector<QByteArrayView> fields = fieldsOf(line);
        const QByteArray size = listSizeText(entry.size).toLatin1();
        // A short line is filled up with empty fields. "A|a.exe|bin|srv|/a.exe" has five, and a
        // 3000-byte file makes it "A|a.exe|bin|srv|/a.exe|3 KB||" followed by the digest. Fields
        // after the digest are kept as they were.
        if (fields.size() <= kDigestField)
            fields.resize(kDigestField + 1);
        // Both are views, so size and entry.digest have to live until the loop below has appended
        // them.
        fields[kSizeField] = size;
        fields[kDigestField] = entry.digest;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out.append('|');
            out.append(fields[i]);
        }
        copied = entry.start + entry.length;
        ++result.entries;
    }
    // The rest after the last entry; in a list without entries this is the whole list.
    out.append(QByteArrayView(list).sliced(copied));
    result.bytes = std::move(out);
    return result;
}

SigningKey SigningKey::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot read %1: %2.").arg(path, file.errorString()));
    const QByteArray pem = file.readAll();
    // The BIO reads from pem's memory without copying it, so pem must outlive it.
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &noPassphrase, nullptr) : nullptr);
    // Also true when the BIO could not be made, as key is null then too.
    if (!key)
        throw Failure(
            QStringLiteral("%1 holds no private key that can be read (a key made by openssl "
                           "genpkey -algorithm ed25519, not encrypted).")
                .arg(path));
    // PEM can hold other kinds of key, such as RSA, which load just as well and are turned away
    // here.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw Failure(
            QStringLiteral("%1 is not an Ed25519 key: lists are signed with one made by openssl "
                           "genpkey -algorithm ed25519.")
                .arg(path));
    // Ownership passes to the SigningKey, whose destructor frees the key.
    return SigningKey(key.release());
}

// A moved-from object holds null, which EVP_PKEY_free accepts.
SigningKey::~SigningKey()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

// Needed for keeping keys in a vector, which moves them when it grows. The source is set to null
// so that the key is freed once and not twice.
SigningKey::SigningKey(SigningKey&& other) noexcept : key_(other.key_)
{
    other.key_ = nullptr;
}

// Breaks the text into lines of at most 64 characters, each ended by a line feed. The 64 bytes of
// a signature make 88 characters, so two lines of 64 and 24.
QByteArray SigningKey::signBase64(const QByteArray& message) const
{
    const QByteArray text = sign(message).toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < text.size(); at += 64)
        lines += text.mid(at, 64) + '\n';
    return lines;
}

QByteArray SigningKey::sign(const QByteArray& message) const
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    // An Ed25519 signature is 64 bytes long. length tells OpenSSL the room there is and comes back
    // as the number of bytes written.
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    // No digest is named because Ed25519 does its own hashing. For the same reason the message
    // goes in with one call; OpenSSL has no piecewise signing for this key type.
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr,
                           static_cast<EVP_PKEY*>(key_)) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size())) != 1)
        throw Failure(QStringLiteral("The list cannot be signed."));
    signature.truncate(qsizetype(length));
    return signature;
}

// The raw key is 32 bytes, which makes 44 characters of Base64.
QByteArray SigningKey::publicKeyBase64() const
{
    QByteArray raw(32, Qt::Uninitialized);
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_),
                                    reinterpret_cast<unsigned char*>(raw.data()), &length) != 1)
        throw Failure(QStringLiteral("The public key cannot be read."));
    raw.truncate(qsizetype(length));
    return raw.toBase64();
}

// All keys sign the same message, built from the header and the list, and that same header goes
// into the document. The signatures stand in the order of the keys.
QByteArray signList(const QByteArray& list, const std::vector<SigningKey>& keys, quint64 serial,
                    const QDateTime& expires)
{
    const QByteArray header = signatureHeader(serial, expires);
    const QByteArray message = signedMessage(header, list);
    std::vector<QByteArray> signatures;
    for (const SigningKey& key : keys)
        signatures.push_back(key.sign(message).toBase64());
    return signatureDocumentText(header, signatures);
}

int publishCommand(const QString& listPath, const QString& folder, const SigningOptions& signing,
                   const QDateTime& now)
{
    try {
        // Keys come first, so a wrong key file ends the run before any file is hashed.
        std::vector<SigningKey> keys;
        for (const QString& keyPath : signing.keyPaths)
            keys.push_back(SigningKey::load(keyPath));
        if (!QFileInfo(folder).isDir())
            throw Failure(QStringLiteral("%1 is not a folder.").arg(folder));
        QFile in(listPath);
        if (!in.open(QIODevice::ReadOnly))
            throw Failure(QStringLiteral("Cannot read %1: %2.").arg(listPath, in.errorString()));
        const QByteArray list = in.readAll();
        // Closed early because the same path is replaced below, and on Windows an open file can
        // block that.
        in.close();
        PublishedList published;
        try {
            // Caught only to put the list's path in front of the message; the outer handler prints
            // it.
            published = publishList(list, folder);
        } catch (const Failure& failure) {
            throw Failure(listPath + QStringLiteral(": ") + failure.message());
        }
        if (!published.problems.isEmpty()) {
            for (const QString& problem : published.problems)
                printLine(stderr, problem);
            printLine(stderr, QStringLiteral("Nothing was written."));
            return 1;
        }
        // Whole seconds, as the signature document keeps them.
        const QDateTime publishedAt =
            QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
        // Without a given serial the time in seconds is used, which grows from one publishing to
        // the next as long as the clock does not go back.
        const quint64 serial = signing.serial.value_or(quint64(publishedAt.toSecsSinceEpoch()));
        const QDateTime expires = publishedAt.addDays(signing.validDays);
        // Both files are complete before either replaces what was there.
        const QString signaturePath = listPath + QStringLiteral(".sig");
        // A QSaveFile writes to a temporary file and leaves the target alone until commit().
        // Leaving this function early, as a throw does, therefore keeps the old list.
        QSaveFile listOut(listPath);
        QSaveFile signatureOut(signaturePath);
        const auto write = [](QSaveFile& file, const QByteArray& bytes) {
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                throw Failure(QStringLiteral("Cannot write %1: %2.")
                                  .arg(file.fileName(), file.errorString()));
        };
        write(listOut, published.bytes);
        // Signs the rebuilt bytes and not those read at the start, since a signature must match
        // the list that is written.
        if (!keys.empty())
            write(signatureOut, signList(published.bytes, keys, serial, expires));
        if (!listOut.commit())
            throw Failure(
                QStringLiteral("Cannot write %1: %2.").arg(listPath, listOut.errorString()));
        // Without keys signatureOut was never opened, and committing it would fail.
        if (!keys.empty() && !signatureOut.commit())
            throw Failure(QStringLiteral("Cannot write %1: %2.")
                              .arg(signaturePath, signatureOut.errorString()));
        printLine(stdout, QStringLiteral("%1: %2 entries with their sizes and SHA-256.")
                              .arg(listPath)
                              .arg(published.entries));
        if (!keys.empty()) {
            QStringList fingerprints;
            // The fingerprint is worked out from the public half of each key, so the publisher can
            // compare it with the key that users have set.
            for (const SigningKey& key : keys) {
                const auto publicKey =
                    PublisherKey::fromBase64(QString::fromLatin1(key.publicKeyBase64()));
                fingerprints << (publicKey ? publicKey->fingerprint() : QString());
            }
            printLine(stdout, QStringLiteral("%1: signed by key %2, serial %3, valid until %4.")
                                  .arg(signaturePath, fingerprints.join(QStringLiteral(" and ")))
                                  .arg(serial)
                                  .arg(expires.date().toString(Qt::ISODate)));
        } else if (QFileInfo::exists(signaturePath)) {
            // Only a notice: the list has been written and the status is still 0.
            printLine(stderr, QStringLiteral("%1 is the signature of the list as it was: sign "
                                             "the list again (--sign) or remove it.")
                                  .arg(signaturePath));
        }
        return 0;
    } catch (const Failure& failure) {
        printLine(stderr, failure.message());
        return 1;
    }
}

int publishCommand(const QString& listPath, const QString& folder, const QStringList& keyPaths,
                   const QString& validDays, const QString& serial)
{
    // Turns the option texts into SigningOptions and refuses bad ones before any file is touched.
    // A null text means that the option was not given, so the default in SigningOptions stays.
    SigningOptions signing;
    signing.keyPaths = keyPaths;
    // Both options describe the signature, so they mean nothing without a key. If both are given,
    // the message names valid-days.
    if ((!validDays.isNull() || !serial.isNull()) && keyPaths.isEmpty()) {
        printLine(stderr, QStringLiteral("--%1 is taken only with --sign.")
                              .arg(validDays.isNull() ? QStringLiteral("serial")
                                                      : QStringLiteral("valid-days")));
        return 1;
    }
    if (!validDays.isNull()) {
        bool ok = false;
        signing.validDays = validDays.toInt(&ok);
        // The limits themselves are allowed: 1 and kMaxValidDays pass, 0 does not.
        if (!ok || signing.validDays < 1 || signing.validDays > kMaxValidDays) {
            printLine(stderr, QStringLiteral("--valid-days takes a whole number of days from 1 "
                                             "to %1, not %2.")
                                  .arg(kMaxValidDays)
                                  .arg(validDays));
            return 1;
        }
    }
    if (!serial.isNull()) {
        bool ok = false;
        signing.serial = serial.toULongLong(&ok);
        // toULongLong() would accept "+5", so the sign is tested separately; only plain digits are
        // meant.
        if (!ok || serial.startsWith(QLatin1Char('+'))) {
            printLine(stderr, QStringLiteral("--serial takes a whole number, not %1.").arg(serial));
            return 1;
        }
    }
    // The time is passed in as an argument, so the other overload has no clock of its own and
    // serial and expiry rest on one moment.
    return publishCommand(listPath, folder, signing, QDateTime::currentDateTimeUtc());
}

int printKeyCommand(const QString& keyPath)
{
    try {
        const SigningKey key = SigningKey::load(keyPath);
        // Standard output gets the key alone on one line, ready to be copied; errors go to
        // standard error.
        std::printf("%s\n", key.publicKeyBase64().constData());
        return 0;
    } catch (const Failure& failure) {
        printLine(stderr, failure.message());
        return 1;
    }
}

} // namespace quvix
