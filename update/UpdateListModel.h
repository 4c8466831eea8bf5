#pragma once

// The rows of the product list, in document order, for the list view and for the
// command line alike. Columns follow the window's layout: "Product", "Filename", "URL",
// "remote server", "remote file", "Size", "Status"; the help text (sub-item 6) is held
// with the row but has no column.

#include "DigestCache.h"
#include "UpdateList.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

class UpdateListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kColumnCount = 7;

    explicit UpdateListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Removes every row.
    void clear();
    // Adds rows at the end, in the order given.
    void appendRows(std::vector<UpdateRow> rows);

    const UpdateRow& row(int index) const { return rows_[static_cast<size_t>(index)]; }
    QString caption(int index) const { return row(index).caption(); }
    QString subItem(int index, int subItem) const { return row(index).subItem(subItem); }

    // Sets every row's status from what lies at its target path under programFolder:
    // "Installed" when a file is there (a folder does not count), else "Not Installed".
    // A row whose list gives a SHA-256 reads "Update available" when the installed
    // file's digest differs (or the file cannot be read). Digests come from digests().
    void refreshStatuses(const QString& programFolder);

    // The digests of installed files, kept between runs (made at first use).
    DigestCache& digests();

private:
    std::vector<UpdateRow> rows_;
    std::unique_ptr<DigestCache> digests_;
};
