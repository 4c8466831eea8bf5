#pragma once

// The marks a reader puts on lines of a log, kept between runs: a small file per log in
// a folder of the user's cache, named by a digest of the log's path. It holds the path,
// what the log was when the marks were kept (its size, and a digest of its first bytes)
// and the marked lines. A log that grows keeps its marks; a log deleted, cut shorter or
// replaced (other first bytes) loses them, and its file goes when it is next read or the
// folder is tidied.
//
// Lines are the whole log's display lines, from 0.

#include <QString>

#include <filesystem>
#include <vector>

namespace quvix {

class LogMarksStore
{
public:
    // folder: where the files go; made when first needed.
    explicit LogMarksStore(QString folder = defaultFolder());
    // "Quvix/Readback/Marks" in the user's cache folder.
    static QString defaultFolder();
    const QString& folder() const { return folder_; }

    // The marked lines of a log, in order; none when it has none or is another log now.
    std::vector<qint64> load(const std::filesystem::path& log) const;
    // Keeps the marks of a log (none: its file goes). False when they cannot be written.
    bool save(const std::filesystem::path& log, const std::vector<qint64>& lines) const;
    // Removes the files of logs that are gone or replaced.
    void tidy() const;

private:
    QString fileFor(const std::filesystem::path& log) const;

    QString folder_;
};

} // namespace quvix
