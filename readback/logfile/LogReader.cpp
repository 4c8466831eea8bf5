#include "LogReader.h"

#include <QIODevice>

#include <algorithm>
#include <limits>

namespace quvix {

namespace {
// Reads take at most this much; the buffer grows to twice it while the file has more.
constexpr qsizetype Piece = qsizetype(1) << 20;
} // namespace

LogReader::LogReader(QIODevice& device)
    : device_(device), buffer_(2 * Piece, std::numeric_limits<qsizetype>::max()),
      scanner_(LogScanner::Options{false, 0})
{
}

// Drops what the scanner no longer needs, then reads another piece after the rest.
bool LogReader::fill()
{
    if (eof_)
        return false;
    const qint64 keep = scanner_.keepFrom();
    buffer_.drop(qsizetype(keep - base_));
    base_ = keep;
    char* into = buffer_.prepare(Piece);
    const qint64 got = buffer_.room() > 0 ? device_.read(into, buffer_.room()) : 0;
    if (got <= 0) {
        // The end, or a read error: either way the file ends here.
        eof_ = true;
        return true;
    }
    buffer_.commit(qsizetype(got));
    bytesRead_ += got;
    return true;
}

bool LogReader::next(QByteArrayView& line)
{
    while (nextLine_ == lines_.size()) {
        if (scanner_.ended())
            return false;
        lines_.clear();
        nextLine_ = 0;
        if (!fill())
            return false;
        const qint64 keep = scanner_.keepFrom();
        scanner_.scan(buffer_.data() + (keep - base_), buffer_.size() - (keep - base_), eof_,
                      lines_);
    }
    const LogEntry& entry = lines_[nextLine_++];
    line = QByteArrayView(buffer_.data() + (entry.start - base_), entry.end - entry.start);
    // What finding the line's end looked at: a lone CR needs the byte after it.
    qint64 examined = entry.end;
    switch (entry.ending) {
    case LineEnd::None:
        break;
    case LineEnd::CarriageReturn:
        examined = std::min(entry.end + 2, bytesRead_);
        break;
    case LineEnd::CarriageReturnLineFeed:
        examined = entry.end + 2;
        break;
    default:
        examined = entry.end + 1;
        break;
    }
    examinedEnd_ = std::max(examinedEnd_, examined);
    return true;
}

qint64 LogReader::blocksTaken() const
{
    const qint64 blocks = (examinedEnd_ + BlockSize - 1) / BlockSize;
    return std::min(bytesRead_, blocks * BlockSize) / BlockSize;
}

} // namespace quvix
