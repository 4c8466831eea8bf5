#include "UpdateListModel.h"

#include "Sha256.h"
#include "TargetPath.h"
#include "TextDecoding.h"
#include "VirtualStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <optional>
#include <string>
#include <unordered_map>

namespace quvix {

namespace {

// Answers "is there a file at this path" for many paths at once. Each folder is listed
// once; a path whose name the listing lacks is no file, and only a name it holds is
// checked for real. Names are compared case-folded, so a case-insensitive file system
// makes an extra check, never a wrong answer.
class FileProbe
{
public:
    // path: a folder path ending with the separator, then a name without one.
    bool isFile(const QString& folder, QString name)
    {
#ifdef Q_OS_WIN
        // Short names and trailing dots make listings an unsafe guide here.
        return QFileInfo(folder + name).isFile();
#else
        if (name.isEmpty())
            return false;
        auto listing = listings_.constFind(folder);
        if (listing == listings_.constEnd())
            listing = listings_.insert(folder, list(folder));
        const QString path = folder + name;
        if (listing->listed && !listing->names.contains(fold(std::move(name))))
            return false;
        return QFileInfo(path).isFile();
#endif
    }

    bool isFile(const QString& path)
    {
        const qsizetype cut = path.lastIndexOf(QDir::separator());
        return isFile(path.first(cut + 1), path.sliced(cut + 1));
    }

private:
    struct Listing
    {
        bool listed = false; // false: the folder could not be read, ask for every path
        QSet<QString> names;
    };

    static QString fold(QString name)
    {
#ifdef Q_OS_DARWIN
        return name.normalized(QString::NormalizationForm_C).toCaseFolded();
#else
        return std::move(name).toCaseFolded();
#endif
    }

    static Listing list(const QString& folder)
    {
        Listing listing;
        const QFileInfo info(folder.isEmpty() ? QStringLiteral(".") : folder);
        if (!info.exists()) {
            listing.listed = true; // nothing lies under a folder that is not there
            return listing;
        }
        if (!info.isDir() || !info.isReadable())
            return listing;
        listing.listed = true;
        QDirIterator entries(info.filePath(),
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            entries.next();
            listing.names.insert(fold(entries.fileName()));
        }
        return listing;
    }

    QHash<QString, Listing> listings_;
};

// The rows' statuses: rows that name a plain file in a sub-folder (the usual case) are
// answered through their sub-folder, which is worked out once per distinct sub-folder;
// any other row goes through the whole target path rule.
class StatusProbe
{
public:
    explicit StatusProbe(const QString& programFolder) : programFolder_(programFolder) {}

    bool installed(const UpdateRow& row)
    {
        const UpdateRow::Fields fields = row.fields();
        const QByteArrayView name = fields[1 + UpdateRow::FileName];
        const QByteArrayView subFolder = fields[1 + UpdateRow::SubFolder];
        if (!isPlainName(name)) {
            const auto path = TargetPath(programFolder_, row.subItem(UpdateRow::SubFolder),
                                         row.subItem(UpdateRow::FileName));
            return path && files_.isFile(*path);
        }
        std::string key(subFolder.data(), static_cast<size_t>(subFolder.size()));
        key += row.isUtf8() ? '\1' : '\0'; // the bytes read differently then
        auto folder = folders_.find(key);
        if (folder == folders_.end()) {
            // The folder part of the target path; none when the sub-folder leaves the
            // program folder.
            folder = folders_
                         .emplace(std::move(key),
                                  TargetPath(programFolder_, row.subItem(UpdateRow::SubFolder),
                                             QString()))
                         .first;
        }
        return folder->second && files_.isFile(*folder->second, decodeAnsiText(name, row.isUtf8()));
    }

private:
    // A file name the target path rule takes as it is: no separator, no drive, not
    // "." or "..", not an install's temporary name.
    static bool isPlainName(QByteArrayView name)
    {
        if (name.isEmpty() || name == "." || name == ".." || name.startsWith(".qvu-"))
            return false;
        for (const char c : name) {
            if (c == '\\' || c == '/' || c == ':')
                return false;
        }
        return true;
    }

    QString programFolder_;
    std::unordered_map<std::string, std::optional<QString>> folders_;
    FileProbe files_;
};

// The SHA-256 of a file, read in large pieces; gives up as soon as stop is set.
std::optional<QByteArray> digestOfFile(const QString& path, const std::atomic<bool>& stop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    Sha256 hash;
    std::vector<char> buffer(1 << 20);
    while (!stop) {
        const qint64 n = file.read(buffer.data(), qint64(buffer.size()));
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return hash.result();
        hash.addData(QByteArrayView(buffer.data(), n));
    }
    return std::nullopt;
}

// The client's VirtualStore copy of a row's file, when there is one (Windows); the
// client reads that copy instead of the file.
std::optional<QString> clientCopyOf(const QString& programFolder, const UpdateRow& row)
{
#ifdef Q_OS_WIN
    const auto path = TargetPath(programFolder, row.subItem(UpdateRow::SubFolder),
                                 row.subItem(UpdateRow::FileName));
    if (!path)
        return std::nullopt;
    const QString twin = virtualStoreTwin(*path);
    if (twin.isEmpty() || !QFileInfo(twin).isFile())
        return std::nullopt;
    return twin;
#else
    Q_UNUSED(programFolder);
    Q_UNUSED(row);
    return std::nullopt;
#endif
}

} // namespace

UpdateListModel::UpdateListModel(QObject* parent) : QAbstractTableModel(parent) {}

UpdateListModel::~UpdateListModel()
{
    stopDigestReading();
}

int UpdateListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int UpdateListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant UpdateListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    const UpdateRow& r = row(index.row());
    if (index.column() == 0)
        return r.caption();
    return r.subItem(index.column() - 1);
}

QVariant UpdateListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return QStringLiteral("Product");
    case 1:
        return QStringLiteral("Filename");
    case 2:
        return QStringLiteral("URL");
    case 3:
        return QStringLiteral("remote server");
    case 4:
        return QStringLiteral("remote file");
    case 5:
        return QStringLiteral("Size");
    case 6:
        return QStringLiteral("Status");
    default:
        return {};
    }
}

Qt::ItemFlags UpdateListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void UpdateListModel::clear()
{
    stopDigestReading();
    trust_ = {};
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    endResetModel();
}

void UpdateListModel::appendRows(std::vector<UpdateRow> rows)
{
    if (rows.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    if (rows_.empty()) {
        rows_ = std::move(rows);
    } else {
        rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.end()));
    }
    endInsertRows();
}

DigestCache& UpdateListModel::digests()
{
    if (!digests_)
        digests_ = std::make_unique<DigestCache>();
    return *digests_;
}

void UpdateListModel::refreshStatuses(const QString& programFolder)
{
    refresh(programFolder, false);
}

void UpdateListModel::refreshStatusesInBackground(const QString& programFolder)
{
    refresh(programFolder, true);
}

void UpdateListModel::refresh(const QString& programFolder, bool background)
{
    stopDigestReading();
    if (rows_.empty()) {
        if (background)
            emit statusesKnown();
        return;
    }
    StatusProbe probe(programFolder);
    bool digested = false;
    std::vector<PendingDigest> pending;
    for (size_t i = 0; i < rows_.size(); ++i) {
        UpdateRow& r = rows_[i];
        // On Windows the client sees its VirtualStore copy of a file in place of the file.
        const std::optional<QString> seen = clientCopyOf(programFolder, r);
        RowStatus status =
            seen || probe.installed(r) ? RowStatus::Installed : RowStatus::NotInstalled;
        if (status == RowStatus::Installed) {
            if (QByteArray wanted = r.sha256Bytes(); !wanted.isEmpty()) {
                const auto path = seen ? seen
                                       : TargetPath(programFolder, r.subItem(UpdateRow::SubFolder),
                                                    r.subItem(UpdateRow::FileName));
                std::optional<QByteArray> digest;
                if (path && background) {
                    digest = digests().cachedDigestOf(*path);
                    if (!digest) {
                        pending.push_back(PendingDigest{i, *path, std::move(wanted), {}, {}});
                        r.setStatus(RowStatus::Seeking);
                        continue;
                    }
                } else if (path) {
                    digest = digests().digestOf(*path);
                }
                if (digest != wanted)
                    status = RowStatus::UpdateAvailable;
                digested = true;
            }
        }
        r.setStatus(status);
    }
    if (digested && pending.empty())
        digests().save();
    statusesChanged();
    if (!background)
        return;
    if (pending.empty()) {
        emit statusesKnown();
        return;
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_ = stop;
    const quint64 generation = generation_;
    worker_ = std::thread([this, stop, generation, pending = std::move(pending)]() mutable {
        for (PendingDigest& file : pending) {
            if (*stop)
                return;
            file.before = DigestCache::stampOf(file.path);
            file.digest = digestOfFile(file.path, *stop);
        }
        if (*stop)
            return;
        // The model outlives this thread (its end joins it), so the call is delivered
        // or dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, generation, read = std::move(pending)]() mutable {
                digestsRead(generation, std::move(read));
            },
            Qt::QueuedConnection);
    });
}

void UpdateListModel::stopDigestReading()
{
    ++generation_;
    if (stop_)
        *stop_ = true;
    if (worker_.joinable())
        worker_.join();
    stop_.reset();
}

void UpdateListModel::digestsRead(quint64 generation, std::vector<PendingDigest> read)
{
    if (generation != generation_)
        return;
    if (worker_.joinable())
        worker_.join(); // it has nothing left to do but end
    stop_.reset();
    for (PendingDigest& file : read) {
        if (file.digest && file.before)
            digests().record(file.path, *file.before, *file.digest);
        rows_[file.row].setStatus(file.digest == file.wanted ? RowStatus::Installed
                                                             : RowStatus::UpdateAvailable);
    }
    digests().save();
    statusesChanged();
    emit statusesKnown();
}

void UpdateListModel::statusesChanged()
{
    if (!rows_.empty())
        emit dataChanged(index(0, 6), index(rowCount() - 1, 6), {Qt::DisplayRole});
}

} // namespace quvix
