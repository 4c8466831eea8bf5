/*
 * Keeps SHA-256 digests of files between runs, so that an unchanged file need not be read again.
 * Each entry pairs a digest with a stamp of the file's size, times and identity, and is used only
 * while a fresh stamp equals it. Lookups and recorders call load first, which tries the cache file
 * once; new entries stay in memory until save writes them. A damaged or foreign cache file counts
 * as an empty cache.
 */
#include "DigestCache.h"

#include "Sha256.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include "NativePath.h"
#else
#include <sys/stat.h>
#endif

namespace quvix {

namespace {

constexpr quint32 kMagic = 0x51564443; // "QVDC"
constexpr quint32 kFormat = 1;
constexpr qsizetype kDigestSize = 32;
constexpr qsizetype kChecksumSize = 32;
// A cache file larger than this is no cache of ours.
constexpr qint64 kMaxCacheFile = 256 * 1024 * 1024;

} // namespace

DigestCache::DigestCache(QString file) : file_(file.isEmpty() ? DefaultFile() : std::move(file)) {}

QString DigestCache::DefaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Quvix/Update/file-digests");
}

std::optional<DigestCache::Stamp> DigestCache::stampOf(const QString& path)
{
#ifdef Q_OS_WIN
    // The file's identity and its change time too, as stat gives them on POSIX, so that
    // another file put in its place with the same size and time is read again.
    const auto status = fileStatus(fsPath(QDir::toNativeSeparators(path)));
    if (!status || status->directory)
        return std::nullopt;
    Stamp stamp;
    stamp.size = status->size;
    stamp.modified = status->modified * 100; // nanoseconds since 1601
    stamp.changed = status->changed * 100;
    stamp.device = status->volume;
    stamp.inode = status->index;
    return stamp;
#else
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    Stamp stamp;
    stamp.size = status.st_size;
    // Seconds and the remainder become one number: 2 s and 5 ns give 2000000005.
    stamp.modified = std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.changed = std::int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    return stamp;
#endif
}

std::optional<QByteArray> DigestCache::digestOf(const QString& path)
{
    load();
    const auto before = stampOf(path);
    if (!before)
        return std::nullopt;
    const auto found = entries_.find(path);
    if (found != entries_.end() && found->stamp == *before) {
        // Marks the entry as confirmed in this run, which lets save keep it without another stat.
        found->current = true;
        return found->digest;
    }
    ++filesRead_;
    const auto digest = sha256OfFile(path);
    if (!digest)
        return std::nullopt;
    // A file that changed while it was read is not recorded: the digest may be of
    // neither version.
    if (stampOf(path) == before) {
        entries_.insert(path, Entry{*before, *digest, true});
        changed_ = true;
    }
    return digest;
}

std::optional<QByteArray> DigestCache::cachedDigestOf(const QString& path)
{
    load();
    const auto stamp = stampOf(path);
    // A missing file is mapped to end(), so one test below covers both no file and no entry.
    const auto found = stamp ? entries_.find(path) : entries_.end();
    if (found == entries_.end() || found->stamp != *stamp)
        return std::nullopt;
    found->current = true;
    return found->digest;
}

// For a digest worked out by the caller: before must be the stamp taken ahead of reading. If the
// file has changed since, the digest is dropped, though the read is still counted.
void DigestCache::record(const QString& path, const Stamp& before, const QByteArray& digest)
{
    load();
    ++filesRead_;
    if (digest.size() != kDigestSize || stampOf(path) != before)
        return;
    entries_.insert(path, Entry{before, digest, true});
    changed_ = true;
}

// The stamp is taken here, not before a read, so the caller must pass the digest of what lies at
// path now.
void DigestCache::remember(const QString& path, const QByteArray& digest)
{
    load();
    const auto stamp = stampOf(path);
    if (!stamp || digest.size() != kDigestSize)
        return;
    entries_.insert(path, Entry{*stamp, digest, true});
    changed_ = true;
}

void DigestCache::load()
{
    if (loaded_)
        return;
    // Set before reading, so a failed load is not repeated and a later call cannot overwrite
    // entries gathered since.
    loaded_ = true;
    QFile in(file_);
    // The lower bound keeps the payload length from going negative: a 100-byte file has 68 bytes
    // of payload and 32 of checksum.
    if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxCacheFile || in.size() < kChecksumSize)
        return;
    const QByteArray bytes = in.readAll();
    const QByteArrayView payload = QByteArrayView(bytes).first(bytes.size() - kChecksumSize);
    Sha256 check;
    check.addData(payload);
    if (check.result() != bytes.last(kChecksumSize))
        return;

    QByteArray data = payload.toByteArray();
    QDataStream stream(&data, QIODevice::ReadOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint32 format = 0;
    quint32 count = 0;
    stream >> magic >> format >> count;
    if (stream.status() != QDataStream::Ok || magic != kMagic || format != kFormat)
        return;
    // Filled aside and moved over at the end, so a bad entry halfway leaves no partial cache
    // behind.
    QHash<QString, Entry> entries;
    for (quint32 i = 0; i < count; ++i) {
        QString path;
        Entry entry;
        qint64 size = 0;
        qint64 modified = 0;
        qint64 changed = 0;
        quint64 device = 0;
        quint64 inode = 0;
        stream >> path >> size >> modified >> changed >> device >> inode >> entry.digest;
        // A count larger than the data ends here, because reading past the end changes the
        // stream's status.
        if (stream.status() != QDataStream::Ok || entry.digest.size() != kDigestSize)
            return;
        entry.stamp = Stamp{size, modified, changed, device, inode};
        entries.insert(path, std::move(entry));
    }
    if (!stream.atEnd())
        return;
    entries_ = std::move(entries);
}

void DigestCache::save()
{
    // Lookups alone do not set changed_, so outdated entries stay in the file until something new
    // is recorded.
    if (!changed_)
        return;
    QByteArray data;
    {
        QDataStream stream(&data, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_4);
        QList<QString> kept;
        kept.reserve(entries_.size());
        for (auto entry = entries_.cbegin(); entry != entries_.cend(); ++entry) {
            // Entries not confirmed in this run are checked against the disk now; those whose file
            // is gone or different are left out.
            if (entry->current || stampOf(entry.key()) == entry->stamp)
                kept.append(entry.key());
        }
        stream << kMagic << kFormat << quint32(kept.size());
        for (const QString& path : kept) {
            const Entry& entry = *entries_.constFind(path);
            stream << path << qint64(entry.stamp.size) << qint64(entry.stamp.modified)
                   << qint64(entry.stamp.changed) << quint64(entry.stamp.device)
                   << quint64(entry.stamp.inode) << entry.digest;
        }
    }
    Sha256 check;
    check.addData(data);
    data += check.result();

    QDir().mkpath(QFileInfo(file_).absolutePath());
    QSaveFile out(file_);
    // QSaveFile replaces the old cache only at commit, so a failed write leaves it whole, and
    // changed_ stays set for another try.
    if (out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit())
        changed_ = false;
}

} // namespace quvix
