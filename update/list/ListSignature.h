#pragma once

// Signed update lists. A publisher who signs its lists gives users its Ed25519 public
// key (the base64 of its 32 raw bytes). Beside a list document lies the same path with
// ".sig" appended, holding the base64 of the 64-byte Ed25519 signature of the list's
// exact bytes. With a key set, a list counts only when that signature verifies.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace quvix {

class PublisherKey
{
public:
    // The key from the base64 of its 32 raw bytes, blanks around it ignored; nothing
    // when the text is no such key.
    static std::optional<PublisherKey> fromBase64(QStringView text);

    // True when signatureText (a ".sig" document: the base64 of 64 bytes; blanks and
    // line breaks anywhere in it are ignored) is this key's signature of message.
    bool verifies(QByteArrayView message, QByteArrayView signatureText) const;

    const QByteArray& raw() const { return raw_; }

private:
    explicit PublisherKey(QByteArray raw) : raw_(std::move(raw)) {}
    QByteArray raw_; // 32 bytes
};

// The largest signature document read; a real one is 88 characters and a line break.
constexpr qint64 kMaxSignatureSize = 4096;

// "The update list is not signed by its publisher."
QString notSignedText();

// Where the signature of document lies: its path with ".sig" appended (a query part
// stays after it).
QString signatureDocument(const QString& document);

// The key the user set: QUVIX_UPDATE_KEY when set, else ListKey in the settings file;
// nothing when neither is. A setting that is no key throws Failure saying where
// it is and what it must be.
std::optional<PublisherKey> configuredPublisherKey();

} // namespace quvix
