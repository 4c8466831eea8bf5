#pragma once

// Digests of installed files, each computed once per version of the file. A version is
// known by the file's size and modification time, and on POSIX systems also by its
// status-change time and file number, which no program can set back. The digests are
// kept between runs in one file under the user's cache folder; a cache file that is
// damaged in any way is ignored (and replaced at the next save).

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

namespace quvix {

class DigestCache
{
public:
    // file: where the digests are kept; empty for DefaultFile().
    explicit DigestCache(QString file = {});
    DigestCache(const DigestCache&) = delete;
    DigestCache& operator=(const DigestCache&) = delete;

    // <the user's cache folder>/Quvix/Update/file-digests (~/.cache/... on Linux,
    // following XDG_CACHE_HOME).
    static QString DefaultFile();
    const QString& file() const { return file_; }

    // The 32-byte SHA-256 of the file at path: the recorded one when the file is the
    // version it was recorded for, else read from the file and recorded. Nothing when
    // the file cannot be read.
    std::optional<QByteArray> digestOf(const QString& path);
    // The recorded digest when the file at path is still the version it was recorded
    // for; nothing otherwise. No file is read.
    std::optional<QByteArray> cachedDigestOf(const QString& path);
    // Records a digest read elsewhere (on another thread) from the file at path, which
    // was version before when the reading began; a file that changed since is not
    // recorded. Counts as a file read.
    struct Stamp;
    void record(const QString& path, const Stamp& before, const QByteArray& digest);
    // Records digest for the file at path as it is now: an install that checked what
    // it wrote tells the digest, so the file is never read back for it.
    void remember(const QString& path, const QByteArray& digest);
    // Writes the digests when they changed since the last load or save: those of files
    // asked for since the cache was made, and the earlier ones whose files are still
    // the same version. Failures to write are ignored (the cache only saves time).
    void save();

    // How many files digestOf() has read since the cache was made.
    int filesRead() const { return filesRead_; }

    // A version of a file.
    struct Stamp
    {
        std::int64_t size = -1;
        std::int64_t modified = 0; // nanoseconds since the epoch
        std::int64_t changed = 0;  // status change, nanoseconds (0 where unknown)
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    // The version of the regular file at path; nothing when there is none.
    static std::optional<Stamp> stampOf(const QString& path);

private:
    struct Entry
    {
        Stamp stamp;
        QByteArray digest;
        bool current = false; // asked for or recorded since the cache was made
    };

    void load();

    QString file_;
    QHash<QString, Entry> entries_;
    bool loaded_ = false;
    bool changed_ = false;
    int filesRead_ = 0;
};

} // namespace quvix
