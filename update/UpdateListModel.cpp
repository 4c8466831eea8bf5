/*
 * Holds the list's rows in a vector and serves them as a read-only table, where column 0 is the
 * caption and column n is sub-item n - 1. Changes to the number of rows run between the begin and
 * end calls that attached views rely on. refreshStatuses comes after appendRows: it builds each
 * row's path, asks a FileProbe about it and announces the status column.
 */
#include "UpdateListModel.h"

#include "TargetPath.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// Answers "is there a file at this path" for many paths at once. Each folder is listed
// once; a path whose name the listing lacks is no file, and only a name it holds is
// checked for real. Names are compared case-folded, so a case-insensitive file system
// makes an extra check, never a wrong answer.
class FileProbe
{
public:
    bool isFile(const QString& path)
    {
#ifdef Q_OS_WIN
        // Short names and trailing dots make listings an unsafe guide here.
        return QFileInfo(path).isFile();
#else
        // "/opt/q/a.txt" is cut into the folder "/opt/q/" and the name "a.txt". Without a
        // separator cut is -1, which leaves the folder empty and the whole path as the name.
        const qsizetype cut = path.lastIndexOf(QDir::separator());
        const QString name = path.sliced(cut + 1);
        if (name.isEmpty())
            return false;
        const QString folder = path.first(cut + 1);
        auto listing = listings_.constFind(folder);
        if (listing == listings_.constEnd())
            listing = listings_.insert(folder, list(folder));
        if (listing->listed && !listing->names.contains(fold(name)))
            return false;
        // A listed name may differ in case or belong to a folder, so the file system has the last
        // word.
        return QFileInfo(path).isFile();
#endif
    }

private:
    struct Listing
    {
        bool listed = false; // false: the folder could not be read, ask for every path
        QSet<QString> names;
    };

    static QString fold(const QString& name)
    {
#ifdef Q_OS_DARWIN
        // An accented letter can be stored as one character or as a letter plus a mark; composing
        // both forms makes them compare equal.
        return name.normalized(QString::NormalizationForm_C).toCaseFolded();
#else
        return name.toCaseFolded();
#endif
    }

    static Listing list(const QString& folder)
    {
        Listing listing;
        // An empty folder comes from a path without a separator, which is relative to the current
        // directory.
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

} // namespace

UpdateListModel::UpdateListModel(QObject* parent) : QAbstractTableModel(parent) {}

int UpdateListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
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
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    // clear() alone keeps the vector's capacity; this asks for the memory of a large list to be
    // given back.
    rows_.shrink_to_fit();
    endResetModel();
}

// The early return matters because an insertion range must not end before it starts. The last
// index is inclusive: 3 rows added to 2 announce 2 to 4.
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

void UpdateListModel::refreshStatuses(const QString& programFolder)
{
    if (rows_.empty())
        return;
    // Made anew for each refresh, so folder listings are shared between rows but never carried
    // over to a later call, when files may have come or gone.
    FileProbe probe;
    for (UpdateRow& r : rows_) {
        const auto path = TargetPath(programFolder, r.subItem(UpdateRow::SubFolder),
                                     r.subItem(UpdateRow::FileName));
        r.setStatus(path && probe.isFile(*path) ? RowStatus::Installed : RowStatus::NotInstalled);
    }
    // Column 6 is sub-item 5, the status. One signal spans all rows instead of one per row; the
    // empty case has returned above, so the last row index is at least 0.
    emit dataChanged(index(0, 6), index(rowCount() - 1, 6), {Qt::DisplayRole});
}
