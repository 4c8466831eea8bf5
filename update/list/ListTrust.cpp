/*
 * Accepts or refuses an update list and words the messages about it. checkSignedList tests in a
 * fixed order and throws Failure at the first miss: signature present, document form, signature by
 * one of the keys, serial, expiry. The signature comes before the last two because the serial and
 * expiry count for nothing until a key has vouched for them. The seen serial is only compared;
 * storing the accepted one is left to the caller.
 */
#include "ListTrust.h"

#include "Failure.h"

namespace quvix {

namespace {

QString dayOf(const QDateTime& time)
{
    // The day is taken in UTC, so 23:30 on 2026-11-30 at two hours behind UTC reads 2026-12-01.
    return time.toUTC().date().toString(Qt::ISODate);
}

} // namespace

ListTrust checkSignedList(QByteArrayView list, const std::optional<QByteArray>& signature,
                          const PublisherKeys& keys, quint64 seen, const QDateTime& now)
{
    if (!signature)
        throw Failure(notSignedText());
    const SignatureDocument document = readSignatureDocument(*signature);
    switch (document.form) {
    case SignatureDocument::Form::Current:
        break;
    case SignatureDocument::Form::Older:
        // Named only when it is the publisher's own: anything else is simply not signed.
        for (const PublisherKey& key : keys) {
            // The older form signs the bare list, so the list itself is the message here. front()
            // needs a document of this form to hold at least one signature.
            if (key.verifies(list, document.signatures.front()))
                throw Failure(olderFormText());
        }
        throw Failure(notSignedText());
    case SignatureDocument::Form::Newer:
        throw Failure(newerFormText(document.version));
    case SignatureDocument::Form::Damaged:
        throw Failure(notSignedText());
    }

    const QByteArray message = signedMessage(document.header, list);
    // The first of the user's keys that signed it names the list.
    const PublisherKey* signer = nullptr;
    for (const PublisherKey& key : keys) {
        for (const QByteArray& text : document.signatures) {
            if (key.verifies(message, text)) {
                signer = &key;
                break;
            }
        }
        if (signer)
            break;
    }
    if (!signer)
        throw Failure(notSignedText());
    // An equal serial passes, so the same list can be fetched again: with 42 seen, 42 is accepted
    // and 41 refused.
    if (document.serial < seen)
        throw Failure(olderListText(document.serial, seen));
    // The list stops counting at the very moment of its expiry, not just after it.
    if (now >= document.expires)
        throw Failure(expiredText(document.expires));
    return {true, signer->fingerprint(), document.serial, document.expires};
}

QString olderListText(quint64 serial, quint64 seen)
{
    return QStringLiteral("The update list is older than one already seen (serial %1 < %2).")
        .arg(serial)
        .arg(seen);
}

QString expiredText(const QDateTime& expires)
{
    return QStringLiteral("The update list expired on %1.").arg(dayOf(expires));
}

QString olderFormText()
{
    return QStringLiteral("The update list is signed the old way, without a serial and an "
                          "expiry: its publisher must sign it again.");
}

QString newerFormText(int version)
{
    return QStringLiteral("The update list's signature is of a later form (%1) than this "
                          "Update reads: a newer Update is needed.")
        .arg(version);
}

QString trustText(const ListTrust& trust)
{
    if (!trust.isSigned)
        return QStringLiteral("The update list is not signed.");
    return QStringLiteral("The update list is signed by key %1, serial %2, valid until %3.")
        .arg(trust.fingerprint)
        .arg(trust.serial)
        .arg(dayOf(trust.expires));
}

} // namespace quvix
