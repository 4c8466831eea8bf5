#pragma once

// The rows of the product list, in document order, for the list view and for the
// command line alike. Columns follow the window's layout: "Product", "Filename", "URL",
// "remote server", "remote file", "Size", "Status"; the help text (sub-item 6) is held
// with the row but has no column.

#include "DigestCache.h"
#include "ListTrust.h"
#include "UpdateList.h"

#include <QAbstractTableModel>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace quvix {

class UpdateListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kColumnCount = 7;

    explicit UpdateListModel(QObject* parent = nullptr);
    // Stops a status check that is still reading digests.
    ~UpdateListModel() override;
    UpdateListModel(const UpdateListModel&) = delete;
    UpdateListModel& operator=(const UpdateListModel&) = delete;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Removes every row, and what was known of the list's signature.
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
    // The same, but the installed files whose digests the cache does not hold are read
    // on a thread of their own: their rows read "Seeking..." until then, and
    // statusesKnown() is emitted once every row's status is known (at once when none
    // had to be read). A refresh, clear() or the model's end meanwhile drops the check.
    void refreshStatusesInBackground(const QString& programFolder);
    // True while a background check runs.
    bool statusesPending() const { return worker_.joinable(); }

    // What is known of the signature of the list the rows came from.
    const ListTrust& trust() const { return trust_; }
    void setTrust(ListTrust trust) { trust_ = std::move(trust); }

    // The digests of installed files, kept between runs (made at first use).
    DigestCache& digests();

signals:
    void statusesKnown();

private:
    // A row whose installed file's digest is read off the window's thread.
    struct PendingDigest
    {
        size_t row = 0;
        QString path;
        QByteArray wanted;
        std::optional<DigestCache::Stamp> before; // the file's version when reading began
        std::optional<QByteArray> digest;         // nothing when it could not be read
    };

    void refresh(const QString& programFolder, bool background);
    void stopDigestReading();
    void digestsRead(quint64 generation, std::vector<PendingDigest> read);
    void statusesChanged();

    std::vector<UpdateRow> rows_;
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> stop_; // shared with the worker
    quint64 generation_ = 0;                  // results of an earlier generation are dropped
    std::unique_ptr<DigestCache> digests_;
    ListTrust trust_;
};

} // namespace quvix
