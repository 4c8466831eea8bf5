/*
 * Keeps the highest accepted serial per site and document in a text file whose lines are checked
 * one by one. No serial stays in memory between calls: highest() and record() each read the file
 * anew through load(), which treats an unreadable file or a damaged line as a missing entry.
 * record() reads, compares and writes under one lock, while highest() takes no lock and relies on
 * the file being replaced whole.
 */
#include "ListSerialStore.h"

#include "Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace quvix {

namespace {

const QByteArray kFirstLine = QByteArrayLiteral("Quvix list serials 1\n");
// A file larger than this is none of ours.
constexpr qint64 kMaxFile = 4 * 1024 * 1024;
constexpr int kLockWaitMs = 10000;

// A site and document as one word: no blank or line break inside.
QByteArray keyOf(const QString& site, const QString& document)
{
    // The blank is encoded as %20, so the key stays one word of its line. Only the site is
    // lowered; documents that differ in case keep separate serials.
    return QUrl::toPercentEncoding(site.toLower() + QLatin1Char(' ') + document);
}

// The check of a line: the first 8 bytes of the SHA-256 of its key and serial.
QByteArray checkOf(QByteArrayView key, QByteArrayView serial)
{
    Sha256 hash;
    hash.addData(key);
    hash.addData(" ");
    hash.addData(serial);
    return hash.result().left(8).toHex();
}

} // namespace

ListSerialStore::ListSerialStore(QString file)
    : file_(file.isEmpty() ? defaultFile() : std::move(file))
{
}

QString ListSerialStore::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Quvix/Update/list-serials");
}

QHash<QString, quint64> ListSerialStore::load() const
{
    QHash<QString, quint64> serials;
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFile)
        return serials;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith(kFirstLine))
        return serials;
    for (const QByteArray& line : bytes.sliced(kFirstLine.size()).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 3 || checkOf(words[0], words[1]) != words[2])
            continue;
        bool ok = false;
        const quint64 serial = words[1].toULongLong(&ok);
        if (!ok)
            continue;
        // A new key starts at 0. If a key stands on two lines, with serials 41 and 42 in either
        // order, 42 is kept.
        quint64& kept = serials[QString::fromLatin1(words[0])];
        kept = qMax(kept, serial);
    }
    return serials;
}

quint64 ListSerialStore::highest(const QString& site, const QString& document) const
{
    return load().value(QString::fromLatin1(keyOf(site, document)), 0);
}

bool ListSerialStore::record(const QString& site, const QString& document, quint64 serial)
{
    if (!QDir().mkpath(QFileInfo(file_).absolutePath()))
        return false;
    // Read again under the lock: another Update may have raised a value meanwhile.
    QLockFile lock(file_ + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        return false;
    QHash<QString, quint64> serials = load();
    const QString key = QString::fromLatin1(keyOf(site, document));
    // An equal or higher kept serial counts as success without rewriting the file: with 42 kept,
    // offering 41 or 42 returns true.
    if (serials.value(key, 0) >= serial)
        return true;
    serials[key] = serial;

    QByteArray text = kFirstLine;
    for (auto it = serials.cbegin(); it != serials.cend(); ++it) {
        const QByteArray word = it.key().toLatin1();
        const QByteArray number = QByteArray::number(it.value());
        text += word + ' ' + number + ' ' + checkOf(word, number) + '\n';
    }
    QSaveFile out(file_);
    // Only commit() replaces the old file; after a failed open or a short write the chain stops
    // before it and the old file remains.
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

} // namespace quvix
