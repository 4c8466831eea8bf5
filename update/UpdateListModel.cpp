#include "UpdateListModel.h"

#include "TargetPath.h"

#include <QFileInfo>

UpdateListModel::UpdateListModel(QObject* parent) : QAbstractTableModel(parent) {}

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
        return r.caption().toString();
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

void UpdateListModel::refreshStatuses(const QString& programFolder)
{
    if (rows_.empty())
        return;
    for (UpdateRow& r : rows_) {
        const auto path = TargetPath(programFolder, r.fieldView(UpdateRow::SubFolder).toString(),
                                     r.fieldView(UpdateRow::FileName).toString());
        r.setStatus(path && QFileInfo(*path).isFile() ? RowStatus::Installed
                                                      : RowStatus::NotInstalled);
    }
    emit dataChanged(index(0, 6), index(rowCount() - 1, 6), {Qt::DisplayRole});
}
