/*
 * Searches raw log bytes for CR, LF and 0x1A, with vector instructions where the build has them,
 * and turns the hits into display line entries grouped in units. The scanner keeps one open line
 * and the closed lines of its unit; entries reach the caller only once their unit is complete, so
 * an unfinished unit survives between calls. The data of each call must therefore begin at the
 * current unit's start, while the search resumes at pos_. A unit that reaches a limit is ended
 * early, and the attribute words are carried into the next one.
 */
#include "LogLines.h"

#include "SimdLevel.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#ifdef QUVIX_X86_PATHS
#include <immintrin.h>
#endif

namespace quvix {

namespace {
constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char Sub = 0x1A;
// How far back from the limit a cut in a display line looks for a good place.
constexpr qint64 CutWindow = 4096;

const char* findLineBreakPlain(const char* p, const char* end) noexcept
{
    for (; p < end; ++p) {
        if (*p == CR || *p == LF || *p == Sub)
            return p;
    }
    return end;
}

#ifdef QUVIX_X86_PATHS

// Tests 32 bytes a turn, then one block of 16, and leaves at most 15 bytes to the plain loop, so
// no load reaches past end. 50 bytes are taken as 32, 16 and 2.
const char* findLineBreakSse2(const char* p, const char* end) noexcept
{
    const __m128i cr = _mm_set1_epi8(CR);
    const __m128i lf = _mm_set1_epi8(LF);
    const __m128i sub = _mm_set1_epi8(Sub);
    const auto mask = [&](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, sub)));
    };
    while (end - p >= 32) {
        const int a = mask(p);
        const int b = mask(p + 16);
        // Bit i of a mask stands for byte i of its block, so the lowest set bit is the first hit.
        // The test also keeps __builtin_ctz from a zero, for which its result is undefined.
        if (a | b)
            return a ? p + __builtin_ctz(unsigned(a)) : p + 16 + __builtin_ctz(unsigned(b));
        p += 32;
    }
    if (end - p >= 16) {
        if (const int a = mask(p))
            return p + __builtin_ctz(unsigned(a));
        p += 16;
    }
    return findLineBreakPlain(p, end);
}

// The target attribute allows AVX2 instructions here whatever the rest of the file is compiled
// for, so a processor without AVX2 must not get here.
__attribute__((target("avx2"))) inline unsigned lineBreakMask(const char* at, __m256i cr,
                                                              __m256i lf, __m256i sub)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return unsigned(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf)),
                        _mm256_cmpeq_epi8(v, sub))));
}

// Kept small enough that no vector register is ever stored on the stack: the Windows
// build's stack is not aligned for them.
__attribute__((target("avx2"))) const char* findLineBreakAvx2(const char* p,
                                                              const char* end) noexcept
{
    const __m256i cr = _mm256_set1_epi8(CR);
    const __m256i lf = _mm256_set1_epi8(LF);
    const __m256i sub = _mm256_set1_epi8(Sub);
    while (end - p >= 64) {
        const unsigned a = lineBreakMask(p, cr, lf, sub);
        const unsigned b = lineBreakMask(p + 32, cr, lf, sub);
        if (a | b)
            return a ? p + __builtin_ctz(a) : p + 32 + __builtin_ctz(b);
        p += 64;
    }
    if (end - p >= 32) {
        if (const unsigned a = lineBreakMask(p, cr, lf, sub))
            return p + __builtin_ctz(a);
        p += 32;
    }
    return findLineBreakSse2(p, end);
}

#endif

} // namespace

const char* findLineBreak(const char* p, const char* end, SimdLevel level) noexcept
{
#ifdef QUVIX_X86_PATHS
    switch (level) {
    case SimdLevel::Avx512: // no faster here: a line ends within a block or two
    case SimdLevel::Avx2:
        return findLineBreakAvx2(p, end);
    case SimdLevel::Sse2:
        return findLineBreakSse2(p, end);
    case SimdLevel::Plain:
        break;
    }
#else
    (void)level;
#endif
    return findLineBreakPlain(p, end);
}

const char* findLineBreak(const char* p, const char* end) noexcept
{
    // Asked for once, on the first call; the initialisation of a local static is thread-safe.
    static const SimdLevel level = simdLevel();
    return findLineBreak(p, end, level);
}

LogScanner::LogScanner(Options options, Start start) : options_(options)
{
    pos_ = start.offset;
    skipLineFeed_ = start.skipLineFeed;
    startUnit(start.offset, start.kind);
    // startUnit() filled open_ from the initial words, so a start inside a log line must set the
    // given words both there and in the unit's state. At a log line's start they are ignored.
    if (!unitIsLogLine_) {
        unitAttrStamped_ = start.attrStamped;
        unitAttrCut_ = start.attrCut;
        open_.attrStamped = start.attrStamped;
        open_.attrCut = start.attrCut;
    }
}

void LogScanner::startUnit(qint64 offset, LogEntry::Kind kind)
{
    unitStart_ = offset;
    unitIsLogLine_ = kind == LogEntry::Kind::LogLine;
    // Attributes do not carry over from one log line to the next.
    if (unitIsLogLine_)
        unitAttrStamped_ = unitAttrCut_ = attr::Initial;
    open_ = LogEntry{};
    open_.start = offset;
    open_.kind = kind;
    open_.unitStart = true;
    open_.attrStamped = unitAttrStamped_;
    open_.attrCut = unitAttrCut_;
}

void LogScanner::close(qint64 end, LineEnd ending)
{
    open_.end = end;
    open_.ending = ending;
    pending_.push_back(open_);
}

// The log ends: the line under way is its last, unless nothing of a log line has begun.
void LogScanner::closeLast(qint64 end, LineEnd ending)
{
    // After "a\r" the open line is empty and gives no entry; after "a\n", with line feeds split,
    // the empty display line behind the LF does give one.
    if (open_.kind != LogEntry::Kind::LogLine || end > open_.start)
        close(end, ending);
}

void LogScanner::flushUnit(std::vector<LogEntry>& out)
{
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
}

// The attribute words in force at offset to, from the current unit's start.
void LogScanner::trackTo(const char* data, qint64 base, qint64 to)
{
    // Must run before unitStart_ moves: the text is measured from there, and the words held are
    // those in force there. The stamp is cut only from a log line's first unit, as later units
    // begin further into the line.
    const QByteArrayView text(data + (unitStart_ - base), to - unitStart_);
    unitAttrStamped_ = std::uint16_t(attributesAfter(text, unitAttrStamped_));
    unitAttrCut_ =
        std::uint16_t(attributesAfter(unitIsLogLine_ ? cutTimeStamp(text) : text, unitAttrCut_));
}

// The unit has reached its limit: it ends at the display line under way, or, when that
// line is the whole unit, a piece is cut from it.
void LogScanner::cutUnit(const char* data, qint64 base, std::vector<LogEntry>& out)
{
    // The closed lines make up the finished unit, and the open line becomes the first of the next
    // one, its kind unchanged. pos_ stays put, since the bytes before it have been searched.
    if (open_.start > unitStart_) {
        flushUnit(out);
        trackTo(data, base, open_.start);
        unitStart_ = open_.start;
        unitIsLogLine_ = false;
        open_.unitStart = true;
        open_.attrStamped = unitAttrStamped_;
        open_.attrCut = unitAttrCut_;
        return;
    }
    const qint64 limit = unitStart_ + options_.unitLimit;
    // At least one byte goes into the piece, so each cut makes progress. For a unit at 0 with a
    // limit of 262144 the window starts at 258048; if its last blank is byte 262000, the cut is at
    // 262001.
    const qint64 floor = std::max(unitStart_ + 1, limit - CutWindow);
    const auto byteAt = [&](qint64 at) { return static_cast<unsigned char>(data[at - base]); };
    qint64 cut = -1;
    // After a blank: a row would break there anyway, and no colour code is under way.
    for (qint64 q = limit; q >= floor && cut < 0; --q) {
        if (byteAt(q - 1) == ' ')
            cut = q;
    }
    // Else where no colour code can be under way, and not inside a UTF-8 character.
    for (qint64 q = limit; q >= floor && cut < 0; --q) {
        const unsigned char before = byteAt(q - 1);
        const bool inCode =
            before == codes::Colour || (before >= '0' && before <= '9') || before == ',';
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Reading the byte at the limit
        // itself is allowed because scan() gets to this branch only with data beyond the limit.
        if (!inCode && (byteAt(q) & 0xC0) != 0x80)
            cut = q;
    }
    // A window full of digits, say, has no good place; the unit still must not exceed its limit.
    if (cut < 0)
        cut = limit;
    close(cut, LineEnd::None);
    flushUnit(out);
    trackTo(data, base, cut);
    unitStart_ = cut;
    unitIsLogLine_ = false;
    open_ = LogEntry{};
    open_.start = cut;
    open_.kind = LogEntry::Kind::Piece;
    open_.unitStart = true;
    open_.attrStamped = unitAttrStamped_;
    open_.attrCut = unitAttrCut_;
}

void LogScanner::scan(const char* data, qint64 size, bool atEnd, std::vector<LogEntry>& out)
{
    if (ended_)
        return;
    // Stays the offset of data[0] for the whole call, even as unitStart_ moves on.
    const qint64 base = unitStart_;
    const qint64 dataEnd = base + size;
    const auto byteAt = [&](qint64 at) { return data[at - base]; };
    if (skipLineFeed_) {
        if (pos_ < dataEnd) {
            if (byteAt(pos_) == LF) {
                ++pos_;
                startUnit(pos_, LogEntry::Kind::LogLine);
            }
            skipLineFeed_ = false;
        } else if (atEnd) {
            skipLineFeed_ = false;
        } else {
            // No byte to decide on yet, so the flag waits for the next call.
            return;
        }
    }
    for (;;) {
        const qint64 limit = options_.unitLimit > 0 ? unitStart_ + options_.unitLimit
                                                    : std::numeric_limits<qint64>::max();
        const qint64 searchEnd = std::min(dataEnd, limit);
        const char* hit = findLineBreak(data + (pos_ - base), data + (searchEnd - base));
        const qint64 at = base + (hit - data);
        if (at == searchEnd) {
            // Data that ends right at the limit is not cut: the log may end there too.
            if (searchEnd == limit && dataEnd > limit) {
                pos_ = limit;
                cutUnit(data, base, out);
                continue;
            }
            // The next call resumes here, so the bytes of a long line are not searched again with
            // each piece.
            pos_ = searchEnd;
            if (atEnd && searchEnd == dataEnd) {
                closeLast(dataEnd, LineEnd::None);
                flushUnit(out);
                ended_ = true;
            }
            return;
        }
        const char c = byteAt(at);
        if (c == Sub) {
            closeLast(at, LineEnd::Sub);
            flushUnit(out);
            pos_ = at + 1;
            ended_ = true;
            return;
        }
        if (c == LF) {
            pos_ = at + 1;
            if (!options_.splitLineFeeds)
                continue;
            close(at, LineEnd::LineFeed);
            open_ = LogEntry{};
            open_.start = at + 1;
            open_.kind = LogEntry::Kind::LineFeed;
            open_.unitStart = false;
            // The new line starts after the unit's start, so cutUnit() only flushes the closed
            // lines and never cuts inside a line here. A unitLimit of 0 turns this cap off as
            // well.
            if (options_.unitLimit > 0 && pending_.size() >= std::size_t(UnitLineLimit))
                cutUnit(data, base, out);
            continue;
        }
        // A carriage return: whether a line feed follows decides where the next line
        // starts.
        if (at + 1 == dataEnd && !atEnd) {
            // With pos_ left on the CR, the next call finds it again and can see the byte after
            // it.
            pos_ = at;
            return;
        }
        const bool crlf = at + 1 < dataEnd && byteAt(at + 1) == LF;
        open_.end = at;
        open_.ending = crlf ? LineEnd::CarriageReturnLineFeed : LineEnd::CarriageReturn;
        if (pending_.empty()) {
            out.push_back(open_); // the usual unit: a log line of one display line
        } else {
            pending_.push_back(open_);
            flushUnit(out);
        }
        // In "ab\r\ncd" the CR is at 2, so the line ends at 2 and the next starts at 4; after a
        // lone CR it would start at 3.
        pos_ = at + (crlf ? 2 : 1);
        startUnit(pos_, LogEntry::Kind::LogLine);
    }
}

} // namespace quvix
