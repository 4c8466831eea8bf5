#pragma once

// Signed update lists. A publisher who signs its lists gives users its Ed25519 public
// key (the base64 of its 32 raw bytes). Beside a list document lies the same path with
// ".sig" appended: a signature document (SignatureDocument.h) holding the list's serial,
// its expiry and one or more signatures of them and the list's exact bytes. With a key
// set, a list counts only when one of its keys signed it (ListTrust.h).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace quvix {

class PublisherKey
{
public:
    // The key from the base64 of its 32 raw bytes, blanks around it ignored; nothing
    // when the text is no such key.
    static std::optional<PublisherKey> fromBase64(QStringView text);

    // True when signatureText (the base64 of 64 bytes; blanks and line breaks anywhere
    // in it are ignored) is this key's signature of message.
    bool verifies(QByteArrayView message, QByteArrayView signatureText) const;

    const QByteArray& raw() const { return raw_; }
    // A short name for the key that users can compare: the first 8 bytes of the SHA-256
    // of its 32 raw bytes, in hexadecimal ("3f2a91c077de0b12").
    QString fingerprint() const;

private:
    explicit PublisherKey(QByteArray raw) : raw_(std::move(raw)) {}
    QByteArray raw_; // 32 bytes
};

// The keys a list may be signed by; a list counts when any of them signed it. Empty:
// lists are not checked.
using PublisherKeys = std::vector<PublisherKey>;

// Keys separated by commas ("KEY" or "OLD,NEW" while a publisher moves to a new key);
// blanks around each and empty pieces are ignored. Throws Failure saying where the text
// came from (source) when a piece is no key.
PublisherKeys parsePublisherKeys(QStringView text, const QString& source);

// The largest signature document read; a real one is a few hundred characters.
constexpr qint64 kMaxSignatureSize = 4096;

// "The update list is not signed by its publisher."
QString notSignedText();

// Where the signature of document lies: its path with ".sig" appended (a query part
// stays after it).
QString signatureDocument(const QString& document);

// The keys a list from a host must be signed by, and where they were set:
//  1. QUVIX_UPDATE_KEY, for every host;
//  2. ListKeys/<host> in the settings file, for that host (<host> is the name, or
//     name:port, as it was typed; letter case aside);
//  3. ListKey in the settings file, for every host;
//  4. for the main site only, the keys built into the program (builtInListKeyText).
// Empty when none applies: the list is not checked. A setting that is no key throws
// Failure saying where it is and what it must be.
struct ConfiguredKeys
{
    PublisherKeys keys;
    QString source; // empty when there are none
};
ConfiguredKeys configuredPublisherKeys(const QString& hostName, quint16 port, bool mainSite);

// What --version says of the keys built in: "Lists from the main site must be signed by
// the built-in publisher key 3f2a91c077de0b12." (or keys, several), or that lists are
// not checked in a build without one. Throws Failure when a built-in key is no key.
QString builtInKeysText();

} // namespace quvix
