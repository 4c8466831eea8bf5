#include "LogReader.h"

#include <QIODevice>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>

namespace quvix {

namespace {
constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char EndOfFile = 0x1A;
constexpr qsizetype Piece = 1 << 20;
} // namespace

void LogReader::Free::operator()(char* p) const
{
    std::free(p);
}

LogReader::LogReader(QIODevice& device) : device_(device) {}

bool LogReader::fill()
{
    if (eof_)
        return false;
    if (pos_ > 0) {
        std::memmove(data_.get(), data_.get() + pos_, std::size_t(size_ - pos_));
        size_ -= pos_;
        base_ += pos_;
        if (subAt_ >= 0)
            subAt_ -= pos_;
        subScanned_ = std::max<qsizetype>(0, subScanned_ - pos_);
        pos_ = 0;
    }
    // A line longer than a piece doubles the read, so a huge line costs linear time.
    const qsizetype want = std::max(Piece, size_);
    if (size_ + want > capacity_) {
        // realloc moves a large buffer by remapping it, without copying.
        void* grown = std::realloc(data_.get(), std::size_t(size_ + want));
        if (!grown)
            throw std::bad_alloc();
        (void)data_.release();
        data_.reset(static_cast<char*>(grown));
        capacity_ = size_ + want;
    }
    const qint64 got = device_.read(data_.get() + size_, want);
    if (got <= 0) {
        // The end, or a read error: either way the file ends here.
        eof_ = true;
        return false;
    }
    size_ += qsizetype(got);
    bytesRead_ += got;
    if (subAt_ < 0) {
        const auto* hit = static_cast<const char*>(
            std::memchr(data_.get() + subScanned_, EndOfFile, std::size_t(size_ - subScanned_)));
        if (hit)
            subAt_ = hit - data_.get();
    }
    subScanned_ = size_;
    return true;
}

void LogReader::examined(qsizetype index)
{
    examinedEnd_ = std::max(examinedEnd_, base_ + index + 1);
}

bool LogReader::next(QByteArrayView& line)
{
    if (ended_)
        return false;
    if (pos_ >= size_ && !fill()) {
        ended_ = true;
        return false;
    }
    qsizetype scanned = 0; // bytes of this line already searched, from pos_
    for (;;) {
        const qsizetype limit = subAt_ >= 0 ? subAt_ : size_;
        const char* from = data_.get() + pos_ + scanned;
        const auto* cr = static_cast<const char*>(std::memchr(from, CR, std::size_t(limit - pos_ - scanned)));
        if (cr) {
            const qsizetype length = cr - (data_.get() + pos_);
            qsizetype end = pos_ + length;
            if (end + 1 >= size_) {
                fill(); // to see whether a line feed follows
                end = pos_ + length;
            }
            qsizetype next = end + 1;
            if (next < size_) {
                examined(next);
                if (data_.get()[next] == LF)
                    ++next;
            } else {
                examined(end);
            }
            line = QByteArrayView(data_.get() + pos_, length);
            pos_ = next;
            return true;
        }
        if (subAt_ >= 0) {
            examined(subAt_);
            ended_ = true;
            if (subAt_ == pos_)
                return false;
            line = QByteArrayView(data_.get() + pos_, subAt_ - pos_);
            pos_ = subAt_;
            return true;
        }
        scanned = size_ - pos_;
        if (!fill()) {
            examined(size_ - 1);
            line = QByteArrayView(data_.get() + pos_, size_ - pos_);
            pos_ = size_;
            return true;
        }
    }
}

qint64 LogReader::blocksTaken() const
{
    const qint64 blocks = (examinedEnd_ + BlockSize - 1) / BlockSize;
    return std::min(bytesRead_, blocks * BlockSize) / BlockSize;
}

} // namespace quvix
