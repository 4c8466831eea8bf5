#include "LogReader.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <new>

namespace quvix {

namespace {
constexpr qsizetype Piece = qsizetype(1) << 20;
} // namespace

LogReader::LogReader(QIODevice& device)
    : device_(device), scanner_(LogScanner::Options{false, 0})
{
}

// Drops what the scanner no longer needs, then reads another piece after the rest,
// doubling the buffer when the rest leaves too little room.
bool LogReader::fill()
{
    if (eof_)
        return false;
    const qint64 keep = scanner_.keepFrom();
    const qsizetype dropped = qsizetype(keep - base_);
    if (dropped > 0) {
        std::memmove(data_.get(), data_.get() + dropped, std::size_t(size_ - dropped));
        size_ -= dropped;
        base_ = keep;
    }
    if (capacity_ - size_ < Piece) {
        const qsizetype grown = std::max(capacity_ * 2, size_ + Piece);
        void* p = std::realloc(data_.get(), std::size_t(grown));
        if (!p)
            throw std::bad_alloc();
        (void)data_.release();
        data_.reset(static_cast<char*>(p));
        capacity_ = grown;
    }
    const qint64 got = device_.read(data_.get() + size_, capacity_ - size_);
    if (got <= 0) {
        // The end, or a read error: either way the file ends here.
        eof_ = true;
        return true;
    }
    size_ += qsizetype(got);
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
        scanner_.scan(data_.get() + (keep - base_), size_ - (keep - base_), eof_, lines_);
    }
    const LogEntry& entry = lines_[nextLine_++];
    line = QByteArrayView(data_.get() + (entry.start - base_), entry.end - entry.start);
    // What finding the line's end looked at: a lone CR needs the byte after it.
    qint64 examined = entry.end;
    switch (entry.ending) {
    case LineEnd::None: break;
    case LineEnd::CarriageReturn: examined = std::min(entry.end + 2, bytesRead_); break;
    case LineEnd::CarriageReturnLineFeed: examined = entry.end + 2; break;
    default: examined = entry.end + 1; break;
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
