#include "ShownText.h"

#include "ControlCodes.h"
#include "SimdLevel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUVIX_WIDE_TEXT 1
#include <immintrin.h>
#endif

namespace quvix {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where a time stamp at p ends: one past its "]", or p when there is none (no "[" at p,
// or no "]" within StampLimit bytes before the log line's first line break).
const char* stampEnd(const char* p, const char* end)
{
    if (p == end || *p != '[')
        return p;
    const char* limit = p + std::min<qsizetype>(end - p, StampLimit);
    for (const char* q = p + 1; q < limit; ++q) {
        if (*q == ']')
            return q + 1;
        if (*q == CR || *q == LF)
            return p;
    }
    return p;
}

// Past the colour code at p: its digits and the comma with its digits.
const char* skipColour(const char* p, const char* end)
{
    ++p;
    if (p < end && isDigit(*p)) {
        ++p;
        if (p < end && isDigit(*p))
            ++p;
    }
    if (p < end && *p == ',') {
        ++p;
        if (p < end && isDigit(*p)) {
            ++p;
            if (p < end && isDigit(*p))
                ++p;
        }
    }
    return p;
}

// Copies [p, end) to o up to the first byte that needs a look (formatted: any byte below
// 0x20; plain: CR and LF). Returns where that byte is (or end); o moves along.
// The copy loop stores sixteen bytes at a time and then keeps only those before the
// first byte that needs a look: it may write up to ShownTextSlack bytes past the text.
template <bool Formatted> inline const char* copyPlainText(const char* p, const char* end, char*& o)
{
#ifdef __SSE2__
    const __m128i top = _mm_set1_epi8(0x1F);
    const __m128i cr = _mm_set1_epi8(CR);
    const __m128i lf = _mm_set1_epi8(LF);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        const __m128i hit = Formatted ? _mm_cmpeq_epi8(_mm_max_epu8(v, top), top)
                                      : _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
        const int mask = _mm_movemask_epi8(hit);
        if (mask) {
            const int k = __builtin_ctz(unsigned(mask));
            o += k;
            return p + k;
        }
        p += 16;
        o += 16;
    }
#endif
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (Formatted ? c < 0x20 : (c == CR || c == LF))
            return p;
        *o++ = char(c);
    }
    return p;
}

template <bool Formatted>
char* shownLines(const char* p, const char* end, char* o, bool startsLogLine, bool stamps)
{
    bool lineStart = startsLogLine;
    for (;;) {
        if (lineStart && !stamps)
            p = stampEnd(p, end);
        lineStart = false;
        p = copyPlainText<Formatted>(p, end, o);
        if (p == end)
            return o;
        const char c = *p;
        if (c == CR) {
            *o++ = LF;
            ++p;
            if (p < end && *p == LF)
                ++p;
            lineStart = true;
            continue;
        }
        if (c == LF) {
            *o++ = LF;
            ++p;
            continue;
        }
        if constexpr (Formatted) {
            switch (c) {
            case codes::Colour:
                p = skipColour(p, end);
                continue;
            case codes::Bold:
            case codes::Italic:
            case codes::Reset:
            case codes::StrikeOut:
            case codes::Reverse:
            case codes::Underline:
                ++p;
                continue;
            default:
                break;
            }
        }
        *o++ = c; // a control byte that is no code is text
        ++p;
    }
}

#ifdef QUVIX_WIDE_TEXT

// Formatted text 64 bytes at a time, for processors that can pack the bytes that stay
// in one instruction (AVX-512 VBMI and VBMI2): which bytes go is worked out for all 64
// at once as bit masks. A log has a code every few dozen bytes, where the bytewise way
// stops each time; this way looks at bytes one by one only for a time stamp or a colour
// code that goes on past its window.
namespace wide {

using u64 = std::uint64_t;

bool available()
{
    static const bool yes =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("popcnt");
    return yes;
}

// Bits [0, n) of an n of at most 64.
inline u64 lowBits(qsizetype n)
{
    return n >= 64 ? ~u64(0) : (u64(1) << n) - 1;
}

// Bits [from, to) of a 64-bit mask, 0 <= from <= to <= 64.
inline u64 bitRange(qsizetype from, qsizetype to)
{
    return lowBits(to) & ~lowBits(from);
}

// A colour code that starts this near a window's end may go on past it.
constexpr int ColourReach = 5; // two digits, a comma, two digits

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"))) char*
shownLines(const char* p, const char* end, char* o, bool startsLogLine, bool stamps)
{
    const __m512i top = _mm512_set1_epi8(0x1F);
    const __m512i crByte = _mm512_set1_epi8(CR);
    const __m512i lfByte = _mm512_set1_epi8(LF);
    const __m512i comma = _mm512_set1_epi8(',');
    const __m512i close = _mm512_set1_epi8(']');
    const __m512i zero = _mm512_set1_epi8('0');
    const __m512i nine = _mm512_set1_epi8(9);
    // What each byte below 0x40 is: 1 a one-byte code, 2 the colour code; looked up for
    // all 64 bytes at once, and kept for the bytes below 0x20.
    alignas(64) char kinds[64] = {};
    for (const char code : {codes::Bold, codes::Italic, codes::Reset, codes::StrikeOut,
                            codes::Reverse, codes::Underline})
        kinds[int(code)] = 1;
    kinds[int(codes::Colour)] = 2;
    const __m512i kindTable = _mm512_loadu_si512(kinds); // no stack alignment assumed (MinGW)
    const __m512i oneByteKind = _mm512_set1_epi8(1);
    const __m512i colourKind = _mm512_set1_epi8(2);

    // Bytes before this go: a time stamp or a colour code that goes on past a window.
    const char* goneTo = startsLogLine && !stamps ? stampEnd(p, end) : p;
    // Where log lines start in the next window (its first or second byte).
    u64 carriedStarts = 0;
    while (p < end) {
        const qsizetype left = end - p;
        const bool whole = left >= 64;
        const u64 valid = lowBits(left);
        const __m512i v = whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(valid, p);
        const u64 control = _mm512_cmple_epu8_mask(v, top);
        if (whole && control == 0 && carriedStarts == 0 && goneTo <= p) {
            _mm512_storeu_si512(o, v);
            p += 64;
            o += 64;
            continue;
        }
        const __m512i kind = _mm512_maskz_permutexvar_epi8(control, v, kindTable);
        // What goes on from the window before, then the one-byte codes.
        u64 gone = goneTo > p ? lowBits(goneTo - p) : 0;
        gone |= _mm512_test_epi8_mask(kind, oneByteKind);
        if (const u64 colour = _mm512_test_epi8_mask(kind, colourKind)) {
            // A colour code takes up to two digits, then a comma and up to two digits more.
            const u64 digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, zero), nine);
            const u64 commas = _mm512_cmpeq_epi8_mask(v, comma);
            const u64 inside = colour & lowBits(64 - ColourReach);
            const u64 d1 = (inside << 1) & digit;
            const u64 d2 = (d1 << 1) & digit;
            const u64 numberEnd = (inside & ~(d1 >> 1)) | (d1 & ~(d2 >> 1)) | d2;
            const u64 c1 = (numberEnd << 1) & commas;
            const u64 b1 = (c1 << 1) & digit;
            const u64 b2 = (b1 << 1) & digit;
            gone |= inside | d1 | d2 | c1 | b1 | b2;
            // One that may go on into the next window: byte by byte.
            for (u64 near = colour & ~inside; near; near &= near - 1) {
                const int at = __builtin_ctzll(near);
                const char* stop = skipColour(p + at, end);
                gone |= bitRange(at, std::min<qsizetype>(stop - p, 64));
                goneTo = std::max(goneTo, stop);
            }
        }
        // A CR before an LF goes (the LF is the line break); a CR alone becomes an LF.
        const u64 cr = _mm512_cmpeq_epi8_mask(v, crByte);
        const u64 lf = _mm512_cmpeq_epi8_mask(v, lfByte);
        const u64 lfNext = left > 64 && p[64] == LF;
        const u64 crBeforeLf = cr & ((lf >> 1) | lfNext << 63);
        const u64 crAlone = cr & ~crBeforeLf;
        gone |= crBeforeLf;
        // Log lines start after a CR alone and after the LF of a CR LF.
        u64 starts = crAlone << 1 | crBeforeLf << 2 | carriedStarts;
        carriedStarts = crAlone >> 63 | crBeforeLf >> 62;
        if (!stamps && starts) {
            const u64 closes = _mm512_cmpeq_epi8_mask(v, close);
            for (; starts; starts &= starts - 1) {
                const int at = __builtin_ctzll(starts);
                if (at >= left || p[at] != '[')
                    continue;
                // The stamp's "]" in this window before any line break; else byte by byte.
                const char* stop = p + at; // no stamp
                const u64 after = at < 63 ? (closes | cr | lf) >> (at + 1) : 0;
                if (after == 0)
                    stop = stampEnd(p + at, end);
                else if (const int first = at + 1 + __builtin_ctzll(after); closes >> first & 1)
                    stop = p + first + 1;
                if (stop > p + at) {
                    gone |= bitRange(at, std::min<qsizetype>(stop - p, 64));
                    goneTo = std::max(goneTo, stop);
                }
            }
        }
        const u64 stays = ~gone & valid;
        const __m512i text = _mm512_mask_mov_epi8(v, crAlone, lfByte);
        const __m512i packed = _mm512_maskz_compress_epi8(stays, text);
        const int count = __builtin_popcountll(stays);
        if (whole)
            _mm512_storeu_si512(o, packed);
        else
            _mm512_mask_storeu_epi8(o, lowBits(count), packed);
        o += count;
        p += std::min<qsizetype>(left, 64);
    }
    return o;
}

} // namespace wide

#endif

} // namespace

char* writeShownLines(char* out, QByteArrayView lines, bool startsLogLine, LogModes modes,
                      TextWay way)
{
    const char* p = lines.data();
    const char* end = p + lines.size();
#ifdef QUVIX_WIDE_TEXT
    static const bool wideAsked = simdLevel() == SimdLevel::Avx512;
    if (modes.formatted && way == TextWay::Best && wideAsked && wide::available())
        return wide::shownLines(p, end, out, startsLogLine, modes.stamps);
#endif
    return modes.formatted ? shownLines<true>(p, end, out, startsLogLine, modes.stamps)
                           : shownLines<false>(p, end, out, startsLogLine, modes.stamps);
}

void appendShownLines(std::string& out, QByteArrayView lines, bool startsLogLine, LogModes modes,
                      TextWay way)
{
    const std::size_t from = out.size();
    out.resize(from + std::size_t(lines.size() + ShownTextSlack));
    char* stop = writeShownLines(out.data() + from, lines, startsLogLine, modes, way);
    out.resize(std::size_t(stop - out.data()));
}

} // namespace quvix
