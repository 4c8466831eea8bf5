#include "ShownText.h"

#include "ControlCodes.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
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

} // namespace

char* writeShownLines(char* out, QByteArrayView lines, bool startsLogLine, LogModes modes)
{
    const char* p = lines.data();
    const char* end = p + lines.size();
    return modes.formatted ? shownLines<true>(p, end, out, startsLogLine, modes.stamps)
                           : shownLines<false>(p, end, out, startsLogLine, modes.stamps);
}

void appendShownLines(std::string& out, QByteArrayView lines, bool startsLogLine, LogModes modes)
{
    const std::size_t from = out.size();
    out.resize(from + std::size_t(lines.size() + ShownTextSlack));
    char* stop = writeShownLines(out.data() + from, lines, startsLogLine, modes);
    out.resize(std::size_t(stop - out.data()));
}

qsizetype countByte(const char* p, const char* end, char c) noexcept
{
    qsizetype count = 0;
#ifdef __SSE2__
    // Sixteen counters of one byte each, summed up before any can overflow.
    const __m128i wanted = _mm_set1_epi8(c);
    while (end - p >= 16) {
        __m128i counters = _mm_setzero_si128();
        for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(v, wanted));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#endif
    for (; p < end; ++p)
        count += *p == c;
    return count;
}

} // namespace quvix
