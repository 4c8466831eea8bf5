#include "ShownText.h"

#include "ControlCodes.h"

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
template <bool Formatted>
inline const char* copyPlainText(const char* p, const char* end, char*& o)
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
            case codes::Colour: p = skipColour(p, end); continue;
            case codes::Bold:
            case codes::Italic:
            case codes::Reset:
            case codes::StrikeOut:
            case codes::Reverse:
            case codes::Underline: ++p; continue;
            default: break;
            }
        }
        *o++ = c; // a control byte that is no code is text
        ++p;
    }
}


#ifdef QUVIX_WIDE_TEXT

// Formatted text 64 bytes at a time, for processors that can pack the bytes that stay
// in one instruction (AVX-512 VBMI and VBMI2): which bytes go is worked out for all 64 at once
// as bit masks. A log has a code every few dozen bytes, so the bytewise way stops
// that often; this way never stops but at the start of a log line, for its time stamp.
namespace wide {

__extension__ typedef unsigned __int128 u128; // GCC and clang both have it
using u64 = std::uint64_t;

bool available()
{
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") &&
                            __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
    return yes;
}

// Bits [from, to) of a 64-bit mask, 0 <= from <= to <= 64.
inline u64 bitRange(qsizetype from, qsizetype to)
{
    const u64 upTo = to >= 64 ? ~u64(0) : (u64(1) << to) - 1;
    return upTo & ~((u64(1) << from) - 1);
}

// Bits [0, n) of an n of at most 64.
inline u64 lowBits(qsizetype n)
{
    return n >= 64 ? ~u64(0) : (u64(1) << n) - 1;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"))) char*
shownLines(const char* p, const char* end, char* o, bool startsLogLine, bool stamps)
{
    const __m512i top = _mm512_set1_epi8(0x1F);
    const __m512i crByte = _mm512_set1_epi8(CR);
    const __m512i lfByte = _mm512_set1_epi8(LF);
    const __m512i comma = _mm512_set1_epi8(',');
    const __m512i zero = _mm512_set1_epi8('0');
    const __m512i nine = _mm512_set1_epi8(9);
    // What each byte below 0x40 is: 1 a one-byte code, 2 the colour code; looked up for
    // all 64 bytes at once, and kept for the bytes below 0x20.
    alignas(64) char kinds[64] = {};
    for (const char code : {codes::Bold, codes::Italic, codes::Reset, codes::StrikeOut, codes::Reverse,
                            codes::Underline})
        kinds[int(code)] = 1;
    kinds[int(codes::Colour)] = 2;
    const __m512i kindTable = _mm512_load_si512(kinds);
    const __m512i oneByteKind = _mm512_set1_epi8(1);
    const __m512i colourKind = _mm512_set1_epi8(2);

    // Carried from one window into the next: bytes at its start that go (the rest of
    // a colour code), and where in it a log line starts.
    u64 carriedGone = 0;
    u64 carriedStarts = 0;
    // Bytes before this go: a time stamp that goes on past a window.
    const char* stampGone = startsLogLine && !stamps ? stampEnd(p, end) : p;
    while (p < end) {
        const qsizetype left = end - p;
        const bool whole = left >= 80; // a window and what a colour code at its end may take
        const u64 valid = lowBits(left);
        const __m512i v = whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(valid, p);
        const u64 control = _mm512_cmple_epu8_mask(v, top);
        if (whole && control == 0 && carriedGone == 0 && carriedStarts == 0 && stampGone <= p) {
            _mm512_storeu_si512(o, v);
            p += 64;
            o += 64;
            continue;
        }
        // The next 16 bytes, for what a code near the window's end takes.
        const __m512i ahead = left > 64 ? _mm512_maskz_loadu_epi8(lowBits(std::min<qsizetype>(left - 64, 16)), p + 64)
                                        : _mm512_setzero_si512();
        const u128 digit = u128(_mm512_cmple_epu8_mask(_mm512_sub_epi8(v, zero), nine)) |
                           u128(_mm512_cmple_epu8_mask(_mm512_sub_epi8(ahead, zero), nine) & 0xFFFF) << 64;
        const u128 commas =
            u128(_mm512_cmpeq_epi8_mask(v, comma)) | u128(_mm512_cmpeq_epi8_mask(ahead, comma) & 0xFFFF) << 64;
        const u64 lfAhead = _mm512_cmpeq_epi8_mask(ahead, lfByte) & 1;
        const u64 cr = _mm512_cmpeq_epi8_mask(v, crByte) & valid;
        const u64 lf = _mm512_cmpeq_epi8_mask(v, lfByte);
        const __m512i kind = _mm512_maskz_permutexvar_epi8(control, v, kindTable);
        const u64 codeMask = _mm512_test_epi8_mask(kind, oneByteKind);
        // A colour code takes up to two digits, then a comma and up to two digits more.
        const u128 colour = _mm512_test_epi8_mask(kind, colourKind) & valid;
        const u128 d1 = (colour << 1) & digit;
        const u128 d2 = (d1 << 1) & digit;
        const u128 numberEnd = (colour & ~(d1 >> 1)) | (d1 & ~(d2 >> 1)) | d2;
        const u128 c1 = (numberEnd << 1) & commas;
        const u128 b1 = (c1 << 1) & digit;
        const u128 b2 = (b1 << 1) & digit;
        const u128 colourGone = colour | d1 | d2 | c1 | b1 | b2;
        // A CR before an LF goes (the LF is the line break); a CR alone becomes an LF.
        const u64 crBeforeLf = cr & ((lf >> 1) | lfAhead << 63);
        const u64 crAlone = cr & ~crBeforeLf;
        u64 gone = (codeMask | u64(colourGone) | crBeforeLf | carriedGone) & valid;
        carriedGone = u64(colourGone >> 64);
        if (stampGone > p)
            gone |= lowBits(stampGone - p);
        const u128 starts = u128(crAlone) << 1 | u128(crBeforeLf) << 2;
        u64 here = u64(starts) | carriedStarts;
        carriedStarts = u64(starts >> 64);
        if (!stamps) {
            for (; here; here &= here - 1) {
                const int at = __builtin_ctzll(here);
                const char* stop = stampEnd(p + at, end);
                if (stop > p + at) {
                    gone |= bitRange(at, std::min<qsizetype>(stop - p, 64));
                    stampGone = std::max(stampGone, stop);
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

char* writeShownLines(char* out, QByteArrayView lines, bool startsLogLine, LogModes modes, TextWay way)
{
    const char* p = lines.data();
    const char* end = p + lines.size();
#ifdef QUVIX_WIDE_TEXT
    if (modes.formatted && way == TextWay::Best && wide::available())
        return wide::shownLines(p, end, out, startsLogLine, modes.stamps);
#endif
    return modes.formatted ? shownLines<true>(p, end, out, startsLogLine, modes.stamps)
                           : shownLines<false>(p, end, out, startsLogLine, modes.stamps);
}

void appendShownLines(std::string& out, QByteArrayView lines, bool startsLogLine, LogModes modes, TextWay way)
{
    const std::size_t from = out.size();
    out.resize(from + std::size_t(lines.size() + ShownTextSlack));
    char* stop = writeShownLines(out.data() + from, lines, startsLogLine, modes, way);
    out.resize(std::size_t(stop - out.data()));
}

} // namespace quvix
