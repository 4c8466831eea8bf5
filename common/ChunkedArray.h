#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace quvix {

// A growable array in chunks of 2^ChunkBits elements: growing never moves what it holds.
// A chunk is not cleared when it is taken: only the elements below size() are read, so
// the memory of a chunk is touched only as far as it is filled.
template <typename T, int ChunkBits = 16> class ChunkedArray
{
public:
    static constexpr std::size_t ChunkSize = std::size_t(1) << ChunkBits;

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return chunks_[i >> ChunkBits][i & (ChunkSize - 1)]; }
    const T& operator[](std::size_t i) const
    {
        return chunks_[i >> ChunkBits][i & (ChunkSize - 1)];
    }
    void push_back(const T& value)
    {
        if ((size_ >> ChunkBits) == chunks_.size())
            chunks_.push_back(std::make_unique_for_overwrite<T[]>(ChunkSize));
        (*this)[size_++] = value;
    }
    // Drops the elements from n on.
    void truncate(std::size_t n)
    {
        if (n >= size_)
            return;
        size_ = n;
        chunks_.resize((n + ChunkSize - 1) >> ChunkBits);
    }
    void clear() { truncate(0); }
    // The elements of chunk k: ChunkSize of them, the last chunk only partly in use.
    T* chunk(std::size_t k) { return chunks_[k].get(); }
    std::size_t chunkCount() const { return chunks_.size(); }
    std::size_t memoryUsed() const
    {
        return chunks_.size() * ChunkSize * sizeof(T) + chunks_.capacity() * sizeof(void*);
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

} // namespace quvix
