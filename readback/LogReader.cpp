#include "LogReader.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace quvix {

namespace {
constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char EndOfFile = 0x1A;
constexpr qsizetype Piece = 1 << 20;
} // namespace

LogReader::LogReader(QIODevice& device) : device_(device) {}

bool LogReader::fill()
{
    if (eof_)
        return false;
    if (pos_ > 0) {
        buffer_.remove(0, pos_);
        base_ += pos_;
        if (subAt_ >= 0)
            subAt_ -= pos_;
        subScanned_ = std::max<qsizetype>(0, subScanned_ - pos_);
        pos_ = 0;
    }
    // A line longer than a piece doubles the read, so a huge line costs linear time.
    const qsizetype want = std::max(Piece, buffer_.size());
    const qsizetype old = buffer_.size();
    buffer_.resize(old + want);
    const qint64 got = device_.read(buffer_.data() + old, want);
    if (got <= 0) {
        // The end, or a read error: either way the file ends here.
        buffer_.resize(old);
        eof_ = true;
        return false;
    }
    buffer_.resize(old + qsizetype(got));
    bytesRead_ += got;
    if (subAt_ < 0) {
        const auto* hit = static_cast<const char*>(
            std::memchr(buffer_.constData() + subScanned_, EndOfFile, std::size_t(buffer_.size() - subScanned_)));
        if (hit)
            subAt_ = hit - buffer_.constData();
    }
    subScanned_ = buffer_.size();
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
    if (pos_ >= buffer_.size() && !fill()) {
        ended_ = true;
        return false;
    }
    qsizetype scanned = 0; // bytes of this line already searched, from pos_
    for (;;) {
        const qsizetype limit = subAt_ >= 0 ? subAt_ : buffer_.size();
        const char* from = buffer_.constData() + pos_ + scanned;
        const auto* cr = static_cast<const char*>(std::memchr(from, CR, std::size_t(limit - pos_ - scanned)));
        if (cr) {
            const qsizetype length = cr - (buffer_.constData() + pos_);
            qsizetype end = pos_ + length;
            if (end + 1 >= buffer_.size()) {
                fill(); // to see whether a line feed follows
                end = pos_ + length;
            }
            qsizetype next = end + 1;
            if (next < buffer_.size()) {
                examined(next);
                if (buffer_[next] == LF)
                    ++next;
            } else {
                examined(end);
            }
            line = QByteArrayView(buffer_.constData() + pos_, length);
            pos_ = next;
            return true;
        }
        if (subAt_ >= 0) {
            examined(subAt_);
            ended_ = true;
            if (subAt_ == pos_)
                return false;
            line = QByteArrayView(buffer_.constData() + pos_, subAt_ - pos_);
            pos_ = subAt_;
            return true;
        }
        scanned = buffer_.size() - pos_;
        if (!fill()) {
            examined(buffer_.size() - 1);
            line = QByteArrayView(buffer_.constData() + pos_, buffer_.size() - pos_);
            pos_ = buffer_.size();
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
