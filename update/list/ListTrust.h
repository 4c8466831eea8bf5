#pragma once

// Whether an update list counts, and what the user is told about it: checked against
// the publisher's keys, its serial against the highest one already seen, its expiry
// against the time.

#include "ListSignature.h"
#include "SignatureDocument.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quvix {

// What is known of a list that counts.
struct ListTrust
{
    bool isSigned = false; // false: no key applied, nothing was checked
    QString fingerprint;   // of the key whose signature verified
    quint64 serial = 0;
    QDateTime expires; // UTC
};

// The list checked against keys (not empty): signature is the signature document (none
// when the host had none), seen the highest serial accepted before for the same site
// and document, now the time. Throws Failure with the user's message when the list does
// not count: not signed by any of the keys (or the document is damaged, or the list or
// the document changed by a byte) notSignedText(); a signature of the older form
// olderFormText(); of a later form newerFormText(version); a serial below seen
// olderListText(); expired expiredText().
ListTrust checkSignedList(QByteArrayView list, const std::optional<QByteArray>& signature,
                          const PublisherKeys& keys, quint64 seen, const QDateTime& now);

// "The update list is older than one already seen (serial 41 < 42)."
QString olderListText(quint64 serial, quint64 seen);
// "The update list expired on 2026-11-30."
QString expiredText(const QDateTime& expires);
// The publisher signed the list the old way, without a serial and an expiry.
QString olderFormText();
// The signature document is of a later format than this Update reads.
QString newerFormText(int version);

// One line for the gauge and --list: "The update list is signed by key
// 3f2a91c077de0b12, serial 42, valid until 2026-11-30." or "The update list is not
// signed."
QString trustText(const ListTrust& trust);

} // namespace quvix
