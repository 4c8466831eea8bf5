/*
 * Reads and writes the signature document of an update list. The reader takes lines in a fixed
 * order from a shrinking view of the input and stops at the first that does not fit, with the form
 * still Damaged; Current is set only at the very end. Fields read before a stop may stay filled,
 * so the form decides whether they count. The writing functions build a header, put it before the
 * list for signing, or append signature lines to it.
 */
#include "SignatureDocument.h"

#include <QDate>
#include <QTime>

namespace quvix {

namespace {

const QByteArray kFirstLine = QByteArrayLiteral("Quvix list signature ");
const QByteArray kSerial = QByteArrayLiteral("serial: ");
const QByteArray kExpires = QByteArrayLiteral("expires: ");
const QByteArray kSignature = QByteArrayLiteral("signature: ");

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool allDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Cuts the next line off rest: the line without its end (LF or CR LF); false when rest
// is empty.
bool nextLine(QByteArrayView& rest, QByteArrayView& line)
{
    if (rest.isEmpty())
        return false;
    const qsizetype end = rest.indexOf('\n');
    // Without a further LF the remaining text is the last line: it is taken whole and rest becomes
    // empty, so the next call returns false.
    line = end < 0 ? rest : rest.first(end);
    rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

// The older form: nothing but the base64 of 64 bytes, blanks anywhere.
bool isOlderForm(QByteArrayView bytes)
{
    QByteArray compact;
    for (const char c : bytes) {
        if (!isBlank(c))
            compact += c;
    }
    // Blanks had to go first, because this option makes decoding fail on a character outside the
    // base64 alphabet. 64 bytes encode to 88 characters, the last two being '='.
    const auto decoded =
        QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && (*decoded).size() == 64;
}

// "2026-11-30T12:00:00Z" exactly; an invalid time otherwise.
QDateTime readExpiry(QByteArrayView text)
{
    // The size test comes first so that positions 10 and 19 exist. The date then fills positions 0
    // to 9 and the time 11 to 18.
    if (text.size() != 20 || text[10] != 'T' || text[19] != 'Z')
        return {};
    const QString value = QString::fromLatin1(text);
    const QDate date = QDate::fromString(value.first(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(value.sliced(11, 8), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

SignatureDocument readSignatureDocument(QByteArrayView bytes)
{
    SignatureDocument document;
    if (!bytes.startsWith(kFirstLine)) {
        if (isOlderForm(bytes)) {
            document.form = SignatureDocument::Form::Older;
            document.signatures.push_back(bytes.toByteArray());
        }
        return document;
    }
    QByteArrayView rest = bytes;
    QByteArrayView line;
    nextLine(rest, line);
    const QByteArrayView version = line.sliced(kFirstLine.size());
    // Six digits at most keep the number within an int: 999999 is the largest that gets through.
    if (!allDigits(version) || version.size() > 6)
        return document;
    document.version = version.toInt();
    // A first line ending in 3 gives Newer without a look at the other lines; one ending in 1
    // stays Damaged, with version set to 1.
    if (document.version > kSignatureFormat) {
        document.form = SignatureDocument::Form::Newer;
        return document;
    }
    if (document.version != kSignatureFormat)
        return document;

    if (!nextLine(rest, line) || !line.startsWith(kSerial))
        return document;
    const QByteArrayView serial = line.sliced(kSerial.size());
    bool ok = false;
    document.serial = serial.toULongLong(&ok);
    // toULongLong alone would also take a leading '+' or blanks, so the digits are checked
    // separately; ok catches a number too large for 64 bits.
    if (!allDigits(serial) || !ok)
        return document;
    if (!nextLine(rest, line) || !line.startsWith(kExpires))
        return document;
    document.expires = readExpiry(line.sliced(kExpires.size()));
    if (!document.expires.isValid())
        return document;
    // rest now starts after the third line, so the difference in size is the header's length with
    // its line ends. The bytes are copied rather than rebuilt, since a header written with CR LF
    // would otherwise no longer match what was signed.
    document.header = bytes.first(bytes.size() - rest.size()).toByteArray();

    while (nextLine(rest, line)) {
        if (line.trimmed().isEmpty())
            continue;
        if (!line.startsWith(kSignature))
            return {};
        // Any other non-blank line discards the whole document, including signatures already
        // collected. The base64 itself is not checked here.
        document.signatures.push_back(line.sliced(kSignature.size()).trimmed().toByteArray());
    }
    if (document.signatures.empty())
        return document;
    document.form = SignatureDocument::Form::Current;
    return document;
}

QByteArray expiryText(const QDateTime& expires)
{
    // The 'Z' in the pattern is literal text and converts nothing, so the time must be turned into
    // UTC first.
    return expires.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toLatin1();
}

QByteArray signatureHeader(quint64 serial, const QDateTime& expires)
{
    return kFirstLine + QByteArray::number(kSignatureFormat) + '\n' + kSerial +
           QByteArray::number(serial) + '\n' + kExpires + expiryText(expires) + '\n';
}

QByteArray signedMessage(QByteArrayView header, QByteArrayView list)
{
    QByteArray message;
    message.reserve(header.size() + list.size());
    message.append(header);
    message.append(list);
    return message;
}

QByteArray signatureDocumentText(QByteArrayView header, const std::vector<QByteArray>& signatures)
{
    QByteArray text = header.toByteArray();
    for (const QByteArray& signature : signatures)
        text += kSignature + signature + '\n';
    return text;
}

} // namespace quvix
