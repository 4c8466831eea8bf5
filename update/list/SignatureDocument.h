#pragma once

// The signature document that lies beside an update list (its path with ".sig"
// appended), format 2:
//
//   Quvix list signature 2
//   serial: 42
//   expires: 2026-11-30T12:00:00Z
//   signature: <the base64 of a 64-byte Ed25519 signature>
//   signature: <another key's, while a publisher moves to a new key>
//
// Each signature is of the document's first three lines, byte for byte with their line
// ends (its header), followed by the list's exact bytes, so the serial and the expiry
// are signed with the list. The list itself stays as it was: a reader that knows no
// signature still reads it. Lines end with LF or CR LF; blank lines after the header are
// ignored. An older form of the document, the base64 of one signature of the list alone
// with no serial or expiry, is told apart so it can be named; a later form changes the
// number on the first line.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <vector>

namespace quvix {

constexpr int kSignatureFormat = 2;

struct SignatureDocument
{
    enum class Form
    {
        Current, // format 2, read completely
        Older,   // the base64 of one signature of the list alone
        Newer,   // a later format (version)
        Damaged, // anything else
    };
    Form form = Form::Damaged;
    int version = 0;                    // for Newer: the format named on its first line
    quint64 serial = 0;                 // Current only, as the rest below
    QDateTime expires;                  // UTC, whole seconds
    QByteArray header;                  // the signed lines, as they are in the document
    std::vector<QByteArray> signatures; // base64; for Older the whole document
};

SignatureDocument readSignatureDocument(QByteArrayView bytes);

// The header of a document with serial and expires (UTC; seconds are kept, less is
// dropped), LF line ends.
QByteArray signatureHeader(quint64 serial, const QDateTime& expires);
// What each key signs: the header, then the list.
QByteArray signedMessage(QByteArrayView header, QByteArrayView list);
// A whole document: the header and one line per signature (base64, on one line).
QByteArray signatureDocumentText(QByteArrayView header, const std::vector<QByteArray>& signatures);

// The time as the document writes it: "2026-11-30T12:00:00Z".
QByteArray expiryText(const QDateTime& expires);

} // namespace quvix
