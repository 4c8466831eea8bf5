/*
 * Keeps the marked lines of each log in a small text file and gives them back only while the log
 * still begins with the same bytes and is no shorter. Saving writes a signature, the log's path,
 * its size, a digest of its head and then one line number per row. Loading parses that file,
 * measures the log again over the same head length and compares; a file that fails is deleted.
 * Tidying runs the same check over the whole folder, taking each log's path from inside its file
 * because the file name is only a digest.
 */
#include "LogMarksStore.h"

#include "NativePath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace quvix {

namespace {

constexpr QByteArrayView Signature("QuvixMarks 1");
constexpr qint64 HeadBytes = 4096;

// What a log is now: its size and a digest of its first bytes (as many as it had then).
struct Identity
{
    // Stays -1 when the log cannot be opened or its head cannot be read in full.
    qint64 size = -1;
    qint64 headLength = 0;
    QByteArray head; // hex
};

std::filesystem::path absoluteOf(const std::filesystem::path& log)
{
    std::error_code ignored;
    // The error_code form does not throw on a file system error but returns an empty path, and the
    // path is then used as given.
    std::filesystem::path path = std::filesystem::weakly_canonical(log, ignored);
    return path.empty() ? log : path;
}

// The identity of the log now, its head taken over headLength bytes; size -1 when it
// cannot be read.
Identity identityOf(const std::filesystem::path& log, qint64 headLength)
{
    Identity identity;
    QFile file;
    if (!openForReading(file, log))
        return identity;
    identity.size = file.size();
    identity.headLength = std::min(headLength, identity.size);
    const QByteArray head = file.read(identity.headLength);
    if (head.size() != identity.headLength) {
        identity.size = -1;
        return identity;
    }
    identity.head = QCryptographicHash::hash(head, QCryptographicHash::Sha256).toHex();
    return identity;
}

struct Kept
{
    QByteArray path;
    Identity identity;
    std::vector<qint64> lines;
    bool valid = false;
};

Kept readKept(const QString& file)
{
    Kept kept;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return kept;
    const QList<QByteArray> lines = in.readAll().split('\n');
    // Four header rows must be present in this order; otherwise the result stays invalid and
    // callers delete the file.
    if (lines.size() < 4 || lines[0] != Signature || !lines[1].startsWith("path=") ||
        !lines[2].startsWith("size=") || !lines[3].startsWith("head="))
        return kept;
    kept.path = lines[1].mid(5);
    bool ok = false;
    kept.identity.size = lines[2].mid(5).toLongLong(&ok);
    const QList<QByteArray> head = lines[3].mid(5).split(' ');
    bool headOk = false;
    if (head.size() == 2)
        kept.identity.headLength = head[0].toLongLong(&headOk);
    if (!ok || !headOk || kept.identity.size < 0 || kept.identity.headLength < 0)
        return kept;
    kept.identity.head = head[1];
    // The text ends with a line feed, so the split yields an empty last item; it fails to parse
    // and is skipped, as is a negative number.
    for (qsizetype i = 4; i < lines.size(); ++i) {
        bool lineOk = false;
        const qint64 line = lines[i].toLongLong(&lineOk);
        if (lineOk && line >= 0)
            kept.lines.push_back(line);
    }
    std::sort(kept.lines.begin(), kept.lines.end());
    kept.lines.erase(std::unique(kept.lines.begin(), kept.lines.end()), kept.lines.end());
    kept.valid = true;
    return kept;
}

// The log is the one the marks were kept for: as long at least, the same first bytes.
bool sameLog(const std::filesystem::path& log, const Identity& then)
{
    // The head is measured over the stored length, not HeadBytes. A log saved at 1000 bytes has a
    // head of 1000; grown to 9000, it is still hashed over its first 1000 and matches. Cut to 600,
    // it fails on size. An unreadable log has size -1, below any valid stored size, so it fails
    // too.
    const Identity now = identityOf(log, then.headLength);
    return now.size >= then.size && now.headLength == then.headLength && now.head == then.head;
}

} // namespace

LogMarksStore::LogMarksStore(QString folder) : folder_(std::move(folder)) {}

QString LogMarksStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Quvix/Readback/Marks");
}

QString LogMarksStore::fileFor(const std::filesystem::path& log) const
{
    const QByteArray path = pathText(absoluteOf(log)).toUtf8();
    // The name takes 32 of the digest's 64 hex digits, so load also compares the full path stored
    // inside.
    return folder_ + QLatin1Char('/') +
           QString::fromLatin1(
               QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(32)) +
           QStringLiteral(".marks");
}

std::vector<qint64> LogMarksStore::load(const std::filesystem::path& log) const
{
    const QString file = fileFor(log);
    if (!QFile::exists(file))
        return {};
    const Kept kept = readKept(file);
    if (!kept.valid || kept.path != pathText(absoluteOf(log)).toUtf8() ||
        !sameLog(log, kept.identity)) {
        QFile::remove(file); // another log now, or none
        return {};
    }
    return kept.lines;
}

bool LogMarksStore::save(const std::filesystem::path& log, const std::vector<qint64>& lines) const
{
    const QString file = fileFor(log);
    // No marks means no file, and having none to remove counts as success.
    if (lines.empty())
        return !QFile::exists(file) || QFile::remove(file);
    const Identity identity = identityOf(log, HeadBytes);
    if (identity.size < 0 || !QDir().mkpath(folder_))
        return false;
    QByteArray text = Signature.toByteArray() + '\n';
    text += "path=" + pathText(absoluteOf(log)).toUtf8() + '\n';
    text += "size=" + QByteArray::number(identity.size) + '\n';
    text += "head=" + QByteArray::number(identity.headLength) + ' ' + identity.head + '\n';
    for (const qint64 line : lines)
        text += QByteArray::number(line) + '\n';
    // QSaveFile replaces the old file only on commit, which returns false if an earlier write
    // failed, so the previous marks survive a failed save.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(text);
    return out.commit();
}

void LogMarksStore::tidy() const
{
    const QDir dir(folder_);
    for (const QString& name : dir.entryList({QStringLiteral("*.marks")}, QDir::Files)) {
        const QString file = dir.filePath(name);
        const Kept kept = readKept(file);
        if (!kept.valid || !sameLog(fsPath(QString::fromUtf8(kept.path)), kept.identity))
            QFile::remove(file);
    }
}

} // namespace quvix
