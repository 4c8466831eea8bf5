#pragma once

// Which vector instructions the byte loops use: the widest the processor has, chosen
// once at run time, so one build runs fast on every x86-64 processor and plain C++ runs
// elsewhere. QUVIX_SIMD (plain, sse2, avx2 or avx512) asks for a narrower one, so that
// benchmarks can measure what each gives; the loops that take a level as an argument let
// tests run every level on the same bytes.

namespace quvix {

enum class SimdLevel
{
    Plain,  // one byte at a time
    Sse2,   // 16 bytes (every x86-64 processor)
    Avx2,   // 32 bytes
    Avx512, // 64 bytes (AVX-512 BW)
};

// The level the loops use: the widest the processor has, or QUVIX_SIMD's when lower.
SimdLevel simdLevel() noexcept;
// Whether this build and this processor can run the level.
bool simdLevelSupported(SimdLevel level) noexcept;
// "plain", "sse2", "avx2" or "avx512".
const char* simdLevelName(SimdLevel level) noexcept;

} // namespace quvix

// The x86-64 paths are built where the compiler can build a function for instructions
// beyond the build's own (a target attribute) and ask the processor what it has.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUVIX_X86_PATHS 1
#endif
