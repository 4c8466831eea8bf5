/*
 * Picks the vector level for the byte loops and translates levels to names. The processor is
 * probed from the widest level down, then the environment may lower the result, which is kept for
 * the life of the process.
 */
#include "SimdLevel.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>

namespace quvix {

namespace {

// Indexed by the enum's value in both directions, so the order must match SimdLevel.
constexpr std::array<const char*, 4> Names = {"plain", "sse2", "avx2", "avx512"};

SimdLevel widestSupported() noexcept
{
    for (const SimdLevel level : {SimdLevel::Avx512, SimdLevel::Avx2, SimdLevel::Sse2}) {
        if (simdLevelSupported(level))
            return level;
    }
    return SimdLevel::Plain;
}

} // namespace

bool simdLevelSupported(SimdLevel level) noexcept
{
    switch (level) {
    case SimdLevel::Plain:
        return true;
#ifdef QUVIX_X86_PATHS
    case SimdLevel::Sse2:
        return true;
    case SimdLevel::Avx2:
        return __builtin_cpu_supports("avx2");
    case SimdLevel::Avx512:
        // Both features are required: AVX-512F alone has no byte-wise operations.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    default:
        return false;
#endif
    }
    return false;
}

SimdLevel simdLevel() noexcept
{
    static const SimdLevel level = [] {
        SimdLevel chosen = widestSupported();
        const QByteArray asked = qgetenv("QUVIX_SIMD").trimmed().toLower();
        for (std::size_t i = 0; i < Names.size(); ++i) {
            // A request can only lower the level: on an AVX2 processor (2), "sse2" (1) is taken
            // and "avx512" (3) ignored. Unknown names change nothing.
            if (asked == Names[i] && int(i) < int(chosen))
                chosen = SimdLevel(i);
        }
        return chosen;
    }();
    return level;
}

const char* simdLevelName(SimdLevel level) noexcept
{
    return Names[std::size_t(level)];
}

} // namespace quvix
