/*
 * Decodes publisher keys, verifies Ed25519 signatures with them and decides which keys apply to a
 * host. Key text from the settings or the build goes through parsePublisherKeys to
 * PublisherKey::fromBase64, which tests the length before constructing a key, so verifies() can
 * hand raw_ to OpenSSL as a 32-byte key. Bad key text throws Failure, whereas a bad signature text
 * only makes verifies() return false.
 */
#include "ListSignature.h"

#include "Failure.h"
#include "Sha256.h"
#include "UpdateSettings.h"

#include <QList>

#include <openssl/evp.h>

#include <memory>

namespace quvix {

namespace {

constexpr qsizetype kKeySize = 32;
constexpr qsizetype kSignatureSize = 64;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Strict base64: every character must belong to it (padding included).
std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    // Without the abort option Qt skips characters outside the alphabet, so damaged text could
    // still decode to some bytes.
    auto decoded =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace

std::optional<PublisherKey> PublisherKey::fromBase64(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    // 32 bytes take 44 base64 characters with padding; 64 is a rough bound that stops long text
    // early, and the exact size is tested after decoding.
    if (trimmed.isEmpty() || trimmed.size() > 64)
        return std::nullopt;
    // toLatin1 replaces characters it cannot hold, so text outside ASCII is refused before the
    // conversion.
    for (const QChar c : trimmed) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
    }
    const auto raw = decodeBase64(trimmed.toLatin1());
    if (!raw || raw->size() != kKeySize)
        return std::nullopt;
    return PublisherKey(*raw);
}

bool PublisherKey::verifies(QByteArrayView message, QByteArrayView signatureText) const
{
    QByteArray compact;
    compact.reserve(signatureText.size());
    // A signature may be wrapped over several lines, but the strict decoder refuses blanks, so
    // they are taken out first.
    for (const char c : signatureText) {
        if (!isBlank(c))
            compact += c;
    }
    const auto signature = decodeBase64(compact);
    if (!signature || signature->size() != kSignatureSize)
        return false;

    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(raw_.constData()),
                                    static_cast<size_t>(raw_.size())),
        &EVP_PKEY_free);
    // Declared after key, so the context is freed before the key it uses.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument must be null and the whole message goes
    // into a single EVP_DigestVerify call.
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for other
    // errors, so only 1 counts.
    return EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char*>(signature->constData()),
                            static_cast<size_t>(signature->size()),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            static_cast<size_t>(message.size())) == 1;
}

QString PublisherKey::fingerprint() const
{
    Sha256 hash;
    hash.addData(raw_);
    return sha256Hex(hash.result()).left(16);
}

PublisherKeys parsePublisherKeys(QStringView text, const QString& source)
{
    PublisherKeys keys;
    for (const QStringView piece : text.split(QLatin1Char(','))) {
        if (piece.trimmed().isEmpty())
            continue;
        auto key = PublisherKey::fromBase64(piece);
        if (!key)
            throw Failure(QStringLiteral("%1 is not a publisher key: it must be the base64 of "
                                         "a 32-byte Ed25519 public key.")
                              .arg(source));
        keys.push_back(std::move(*key));
    }
    return keys;
}

QString notSignedText()
{
    return QStringLiteral("The update list is not signed by its publisher.");
}

QString signatureDocument(const QString& document)
{
    // The first question mark starts the query: /list?a=1 becomes /list.sig?a=1.
    const qsizetype query = document.indexOf(QLatin1Char('?'));
    if (query < 0)
        return document + QStringLiteral(".sig");
    return document.left(query) + QStringLiteral(".sig") + document.mid(query);
}

ConfiguredKeys configuredPublisherKeys(const QString& hostName, quint16 port, bool mainSite)
{
    // The first place that names a key decides; a later one is not looked at.
    for (const KeySetting& setting : listKeySettings(hostName, port)) {
        if (setting.text.trimmed().isEmpty())
            continue;
        // Text of commas alone is not blank yet yields no key, so the search goes on to the next
        // setting; a malformed key throws here and ends it.
        PublisherKeys keys = parsePublisherKeys(setting.text, setting.source);
        if (!keys.empty())
            return {std::move(keys), setting.source};
    }
    // Other hosts do not fall back to the built-in keys; without a setting they get an empty
    // result.
    if (mainSite) {
        PublisherKeys keys =
            parsePublisherKeys(builtInListKeyText(), QStringLiteral("The built-in key"));
        if (!keys.empty())
            return {std::move(keys), QStringLiteral("the built-in key")};
    }
    return {};
}

QString builtInKeysText()
{
    const PublisherKeys keys =
        parsePublisherKeys(builtInListKeyText(), QStringLiteral("The built-in key"));
    if (keys.empty())
        return QStringLiteral("This build has no publisher key: lists from the main site are "
                              "not checked unless ListKey or QUVIX_UPDATE_KEY names one.");
    QStringList fingerprints;
    for (const PublisherKey& key : keys)
        fingerprints << key.fingerprint();
    return QStringLiteral("Lists from the main site must be signed by the built-in publisher "
                          "%1 %2.")
        .arg(keys.size() == 1 ? QStringLiteral("key") : QStringLiteral("keys"),
             fingerprints.join(QStringLiteral(", ")));
}

} // namespace quvix
