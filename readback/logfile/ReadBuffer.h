#pragma once

// ReadBuffer: where a log is read into, piece by piece. It holds the bytes not yet done
// with, and the next piece is read after them. It starts small and doubles whenever a
// read fills all the room it had (the file has more), up to its steady size, so a small
// log costs little and a large one is read in large pieces; past the steady size it
// grows only when what it holds fills it (a line longer than the buffer), up to its
// largest size. Growing copies only the bytes held.

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quvix {

class ReadBuffer
{
public:
    static constexpr qsizetype FirstSize = qsizetype(64) << 10;

    ReadBuffer(qsizetype steadySize, qsizetype largestSize)
        : steady_(steadySize), largest_(std::max(steadySize, largestSize))
    {
    }

    char* data() const { return data_.get(); }
    qsizetype size() const { return size_; }
    qsizetype capacity() const { return capacity_; }

    // Drops the first count bytes held.
    void drop(qsizetype count)
    {
        if (count <= 0)
            return;
        std::memmove(data_.get(), data_.get() + count, std::size_t(size_ - count));
        size_ -= count;
    }

    // Makes room for the next read and returns where it goes: room() bytes, at most
    // `most`. Then commit() what was read.
    char* prepare(qsizetype most)
    {
        const bool full = size_ == capacity_;
        if (capacity_ == 0 || (filled_ && capacity_ < steady_) || (full && capacity_ < largest_)) {
            const qsizetype grown =
                capacity_ == 0 ? std::min(FirstSize, steady_) : std::min(largest_, capacity_ * 2);
            std::unique_ptr<char[]> bigger(new char[std::size_t(grown)]);
            if (size_ > 0)
                std::memcpy(bigger.get(), data_.get(), std::size_t(size_));
            data_ = std::move(bigger);
            capacity_ = grown;
        }
        asked_ = std::min(most, capacity_ - size_);
        return data_.get() + size_;
    }
    qsizetype room() const { return asked_; }
    void commit(qsizetype got)
    {
        filled_ = asked_ > 0 && got == asked_;
        size_ += std::max<qsizetype>(got, 0);
    }

    // Frees the memory; the next read starts small again.
    void release()
    {
        data_.reset();
        size_ = capacity_ = asked_ = 0;
        filled_ = false;
    }

private:
    std::unique_ptr<char[]> data_;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
    qsizetype asked_ = 0;
    bool filled_ = false; // the last read took all the room it was given
    qsizetype steady_;
    qsizetype largest_;
};

} // namespace quvix
