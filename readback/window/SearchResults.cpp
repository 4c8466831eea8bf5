/*
 * Holds the matches found as a flat table model, one row for each match up to MaxRows. add()
 * decodes a match's bytes, keeps a piece of the line that fits the list, and converts the byte
 * spans into character positions in that piece. data() hands these out under MarksRole, beside the
 * text, for the delegate that paints them.
 */
#include "SearchResults.h"

#include "NativePath.h"
#include "TextDecoding.h"

namespace quvix {

namespace {

// The characters bytes [0, byte) of a line decode to.
int charactersBefore(const std::string& text, qsizetype byte, bool utf8)
{
    // Clamped, so a span reaching past the text counts as ending with it. In UTF-8 text a two-byte
    // letter before the position counts as one character.
    byte = std::clamp<qsizetype>(byte, 0, qsizetype(text.size()));
    return int(decodeAnsiText(QByteArrayView(text.data(), byte), utf8).size());
}

} // namespace

SearchResults::SearchResults(QObject* parent) : QAbstractTableModel(parent) {}

void SearchResults::clear()
{
    beginResetModel();
    rows_.clear();
    // Gives the memory of a long list back, which clear() alone would not.
    rows_.shrink_to_fit();
    matches_ = 0;
    endResetModel();
}

void SearchResults::add(const AllLogsSearch::Log& log, const std::vector<LogMatch>& matches)
{
    // Counted before the limit is applied: with room for 10 rows, 25 matches add 10 rows but 25 to
    // the count.
    matches_ += qint64(matches.size());
    const auto room = std::size_t(std::max<qsizetype>(0, MaxRows - qsizetype(rows_.size())));
    const std::size_t adding = std::min(room, matches.size());
    if (adding == 0)
        return;
    // The last row is inclusive: 3 matches added to 5 rows are rows 5 to 7. Adding none would make
    // an invalid range, hence the return above.
    beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size() + adding) - 1);
    for (std::size_t i = 0; i < adding; ++i) {
        const LogMatch& match = matches[i];
        SearchResult row;
        row.day = log.day;
        row.dayName = log.dayName;
        row.log = log.name;
        row.logLine = match.logLine;
        row.displayLine = match.displayLine;
        row.firstMatch = match.spans.empty() ? ByteSpan{} : match.spans.front();
        const QString text = decodeAnsiText(QByteArrayView(match.text), match.utf8);
        // A long line is kept around its first match.
        int from = 0;
        if (!match.spans.empty() && text.size() > TextLength)
            from = std::max(0, charactersBefore(match.text, match.spans.front().from, match.utf8) -
                                   TextBefore);
        row.text = text.mid(from, TextLength);
        for (const ByteSpan& span : match.spans) {
            // Positions are relative to the kept piece: with from at 100, a match at characters
            // 110 to 115 becomes {10, 5}. A span ending before the piece is skipped, one partly
            // inside is cut to it, and the first one starting past it ends the loop, which counts
            // on ascending spans.
            const int start = charactersBefore(match.text, span.from, match.utf8) - from;
            const int end = charactersBefore(match.text, span.to, match.utf8) - from;
            if (end <= 0)
                continue;
            if (start >= row.text.size())
                break;
            row.marks.append({std::max(0, start),
                              std::min<int>(end, int(row.text.size())) - std::max(0, start)});
        }
        rows_.push_back(std::move(row));
    }
    endInsertRows();
}

int SearchResults::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

int SearchResults::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SearchResults::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const SearchResult& row = rows_[std::size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case DayColumn:
            return row.day.toString(Qt::ISODate);
        case LogColumn:
            return pathText(row.log);
        case LineColumn:
            // Returned as a number, not as text.
            return row.logLine;
        case TextColumn:
            return row.text;
        default:
            return {};
        }
    }
    if (role == MarksRole && index.column() == TextColumn)
        return QVariant::fromValue(row.marks);
    if (role == Qt::TextAlignmentRole && index.column() == LineColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant SearchResults::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case DayColumn:
        return QStringLiteral("Day");
    case LogColumn:
        return QStringLiteral("Log");
    case LineColumn:
        return QStringLiteral("Line");
    case TextColumn:
        return QStringLiteral("Text");
    default:
        return {};
    }
}

} // namespace quvix
