#pragma once

// The publisher's side of update lists: filling in each entry's size and SHA-256 from
// the released files, signing the list, and printing the key users set as ListKey.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace quvix {

// A size as lists write it: whole kibibytes, rounded up ("0 KB", "1 KB" for 1 byte).
QString listSizeText(qint64 bytes);

struct PublishedList
{
    QByteArray bytes;     // the list with sizes and digests; empty when problems is not
    QStringList problems; // one line per entry whose file is not there, in list order
    int entries = 0;      // entries written
};

// The list with every entry's size (field 6) and SHA-256 (field 8) taken from its
// remote file under folder (the remote path, without its query, relative to folder).
// Every other byte stays as it was, line ends included. An entry whose file is not a
// file under folder is a problem, and then nothing is returned to write. Throws
// Failure when list is no update list.
PublishedList publishList(const QByteArray& list, const QString& folder);

// An Ed25519 private key as openssl genpkey writes it (PEM).
class SigningKey
{
public:
    // Throws Failure when the file cannot be read, holds no private key, or a
    // key of another kind.
    static SigningKey load(const QString& path);
    ~SigningKey();
    SigningKey(SigningKey&& other) noexcept;
    SigningKey& operator=(SigningKey&&) = delete;
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The base64 of the 64-byte signature of message in lines of 64 characters, each
    // ended by a line feed, as openssl base64 writes it.
    QByteArray signBase64(const QByteArray& message) const;
    // The 64-byte signature of message.
    QByteArray sign(const QByteArray& message) const;
    // The base64 of the 32-byte public key: what users set as ListKey.
    QByteArray publicKeyBase64() const;

private:
    explicit SigningKey(void* key) : key_(key) {}
    void* key_; // EVP_PKEY, owned
};

// The signature document (SignatureDocument.h) of list, signed by every key in turn,
// with serial and expires.
QByteArray signList(const QByteArray& list, const std::vector<SigningKey>& keys, quint64 serial,
                    const QDateTime& expires);

// How a list is signed: by which key files, for how long, with which serial.
struct SigningOptions
{
    QStringList keyPaths;          // none: the list is not signed
    int validDays = 30;            // the expiry is this many days after publishing
    std::optional<quint64> serial; // the time of publishing in seconds when not given
};
constexpr int kMaxValidDays = 36500;

// Update --publish LIST FOLDER [--sign KEY]...: writes the list back (and LIST.sig with
// keys) atomically; problems go to standard error. now is the time of publishing. The
// exit status.
int publishCommand(const QString& listPath, const QString& folder, const SigningOptions& signing,
                   const QDateTime& now);
// The same from the command line's texts: validDays and serial are null when not given
// (then the defaults hold), and are refused without keys or when they are no number.
int publishCommand(const QString& listPath, const QString& folder, const QStringList& keyPaths,
                   const QString& validDays, const QString& serial);
// Update --print-key KEY: the public key users set as ListKey.
int printKeyCommand(const QString& keyPath);

} // namespace quvix
