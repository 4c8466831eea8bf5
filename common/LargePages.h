#pragma once

// Large buffers that are filled once, front to back (a fetched list, its index): on
// Linux the system is asked to back them with large pages, which it then maps in one
// step per 2 MiB instead of one per 4 KiB. Elsewhere, and for buffers too small to
// hold whole large pages, nothing happens.

#include <QtGlobal>

#include <cstdint>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace quvix {

inline void preferLargePages(const void* data, qint64 bytes)
{
#ifdef Q_OS_LINUX
    constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
    if (bytes < qint64(4 * kLargePage))
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + static_cast<std::uintptr_t>(bytes)) & ~(kLargePage - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

} // namespace quvix
