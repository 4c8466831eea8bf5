#pragma once

// The results of a search of every log, as rows for a list: the day, the log, the line's
// number and the line as shown with where it matched, in the order they were found. Rows
// past MaxRows are counted but not kept, so a search that matches nearly every line
// still fits in memory.

#include "AllLogsSearch.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPair>

#include <vector>

namespace quvix {

// One row: a display line with a match.
struct SearchResult
{
    QDate day;
    std::filesystem::path dayName;
    std::filesystem::path log;
    qint64 logLine = 0;
    qsizetype displayLine = 0;
    ByteSpan firstMatch;          // in the display line's bytes
    QString text;                 // the line as shown (around the first match when it is long)
    QList<QPair<int, int>> marks; // where text matched: start and length, in characters
};

class SearchResults : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        DayColumn,
        LogColumn,
        LineColumn,
        TextColumn,
        ColumnCount
    };
    // The marks of a row's text (QList<QPair<int,int>>), for the Text column.
    static constexpr int MarksRole = Qt::UserRole + 1;
    static constexpr qsizetype MaxRows = 100'000;
    // Characters of a long line kept before its first match and in all.
    static constexpr int TextBefore = 60;
    static constexpr int TextLength = 400;

    explicit SearchResults(QObject* parent = nullptr);

    void clear();
    // Adds a log's matches (found in that log).
    void add(const AllLogsSearch::Log& log, const std::vector<LogMatch>& matches);
    // Matches found, listed or not.
    qint64 matchCount() const { return matches_; }
    const SearchResult& result(int row) const { return rows_[std::size_t(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<SearchResult> rows_;
    qint64 matches_ = 0;
};

} // namespace quvix
