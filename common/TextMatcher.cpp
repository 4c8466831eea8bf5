#include "TextMatcher.h"

#include "TextDecoding.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef QUVIX_X86_PATHS
#include <immintrin.h>
#endif

namespace quvix {

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The characters beyond ASCII that fold to an ASCII character (the Kelvin sign to "k",
// the long s to "s"), by that character: a caseless search for it must look for them too.
const std::array<QString, 128>& foldingIntoAscii()
{
    static const std::array<QString, 128> table = [] {
        std::array<QString, 128> t{};
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c < 0xE000)
                continue;
            const char32_t folded = QChar::toCaseFolded(c);
            if (folded < 0x80)
                t[folded] += QChar(char16_t(c));
        }
        return t;
    }();
    return table;
}

// The byte offset of each UTF-16 position of a line decoded from it, for positions met
// in order.
class PositionMap
{
public:
    PositionMap(QByteArrayView line, bool utf8) : line_(line), utf8_(utf8) {}

    qsizetype byteOf(qsizetype utf16)
    {
        if (!utf8_ && !legacyCodePage().singleByte()) {
            // Characters of one or two bytes (one or two UTF-16 units), as decoded.
            const auto* bytes = reinterpret_cast<const unsigned char*>(line_.data());
            while (unit_ < utf16 && byte_ < line_.size()) {
                const DecodedChar c =
                    legacyCodePage().decodeChar(bytes + byte_, bytes + line_.size());
                byte_ += c.length;
                unit_ += c.cp >= 0x10000 ? 2 : 1;
            }
            return byte_;
        }
        if (!utf8_)
            return std::min(utf16, line_.size());
        while (unit_ < utf16 && byte_ < line_.size()) {
            const auto lead = static_cast<unsigned char>(line_[byte_]);
            const int length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 1;
            byte_ = std::min(line_.size(), byte_ + length);
            unit_ += length == 4 ? 2 : 1;
        }
        return byte_;
    }

private:
    QByteArrayView line_;
    bool utf8_;
    qsizetype byte_ = 0;
    qsizetype unit_ = 0;
};

// Letters, digits and underscores make up words; anything else ends one.
bool isWordChar(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// The character before UTF-16 position at, and the one at it (0 past either end).
char32_t charBefore(const QString& text, qsizetype at)
{
    if (at <= 0)
        return 0;
    const QChar c = text[at - 1];
    if (c.isLowSurrogate() && at >= 2 && text[at - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[at - 2], c);
    return c.unicode();
}
char32_t charAt(const QString& text, qsizetype at)
{
    if (at >= text.size())
        return 0;
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[at + 1]);
    return c.unicode();
}

// A byte that may belong to a code taken out of the shown text: a control byte, or a
// colour code's digits and comma.
inline bool mayBeCode(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || (b >= '0' && b <= '9') || b == ',';
}

#ifdef QUVIX_X86_PATHS

// Where the raw needle's first byte is and its second may follow (or a byte of a code
// between them): bit i for p[i], for 16 places.
inline unsigned rawStarts(const char* p, __m128i first, __m128i firstMask, __m128i second,
                          __m128i secondMask, bool one)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_cmpeq_epi8(_mm_or_si128(a, firstMask), first);
    if (one)
        return unsigned(_mm_movemask_epi8(hit));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i control =
        _mm_cmpeq_epi8(_mm_max_epu8(b, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    const __m128i digitOffset = _mm_sub_epi8(b, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(digitOffset, _mm_set1_epi8(9)), digitOffset);
    const __m128i comma = _mm_cmpeq_epi8(b, _mm_set1_epi8(','));
    const __m128i next = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(b, secondMask), second),
                                      _mm_or_si128(control, _mm_or_si128(digit, comma)));
    return unsigned(_mm_movemask_epi8(_mm_and_si128(hit, next)));
}

// The same for 32 places.
__attribute__((target("avx2"))) inline unsigned rawStarts(const char* p, __m256i first,
                                                          __m256i firstMask, __m256i second,
                                                          __m256i secondMask, bool one)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hit = _mm256_cmpeq_epi8(_mm256_or_si256(a, firstMask), first);
    if (one)
        return unsigned(_mm256_movemask_epi8(hit));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i top = _mm256_set1_epi8(0x1F);
    const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(b, top), top);
    const __m256i digitOffset = _mm256_sub_epi8(b, _mm256_set1_epi8('0'));
    const __m256i digit =
        _mm256_cmpeq_epi8(_mm256_min_epu8(digitOffset, _mm256_set1_epi8(9)), digitOffset);
    const __m256i comma = _mm256_cmpeq_epi8(b, _mm256_set1_epi8(','));
    const __m256i next = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(b, secondMask), second),
                                         _mm256_or_si256(control, _mm256_or_si256(digit, comma)));
    return unsigned(_mm256_movemask_epi8(_mm256_and_si256(hit, next)));
}

// The first place in [p, end - 32) where the raw needle's first two bytes may lie, 32
// places at a time, or where the vectors stopped (end - 32 or after). It calls nothing, so
// no vector is ever kept on the stack: the Windows build's stack is not aligned for them.
__attribute__((target("avx2"))) const char* rawStartAvx2(const char* p, const char* end,
                                                         const char* n, const char* masks, bool one)
{
    const __m256i first = _mm256_set1_epi8(n[0]);
    const __m256i firstMask = _mm256_set1_epi8(masks[0]);
    const __m256i second = _mm256_set1_epi8(one ? 0 : n[1]);
    const __m256i secondMask = _mm256_set1_epi8(one ? 0 : masks[1]);
    for (; end - p > 32; p += 32) {
        if (const unsigned hits = rawStarts(p, first, firstMask, second, secondMask, one))
            return p + __builtin_ctz(hits);
    }
    return p;
}

#endif

} // namespace

bool TextMatcher::RawNeedle::holdsAt(const char* p, const char* end) const
{
    const qsizetype length = bytes.size();
    qsizetype k = 1;
    for (++p; k < length; ++p) {
        if (p == end)
            return false;
        if (char(*p | masks[k]) == bytes[k])
            ++k;
        else if (!mayBeCode(*p) || *p == '\r' || *p == '\n')
            return false; // a line break ends the line a match must lie in
    }
    return true;
}

const char* TextMatcher::RawNeedle::find(const char* p, const char* end, SimdLevel level) const
{
    const char* n = bytes.constData();
    const char* m = masks.constData();
    const qsizetype length = bytes.size();
#ifdef QUVIX_X86_PATHS
    if (level == SimdLevel::Avx2 || level == SimdLevel::Avx512) {
        for (;;) {
            p = rawStartAvx2(p, end, n, m, length == 1);
            if (end - p <= 32)
                break;
            if (holdsAt(p, end))
                return p;
            ++p;
        }
    }
    if (level != SimdLevel::Plain) {
        const bool one = length == 1;
        const __m128i first = _mm_set1_epi8(n[0]);
        const __m128i firstMask = _mm_set1_epi8(m[0]);
        const __m128i second = _mm_set1_epi8(one ? 0 : n[1]);
        const __m128i secondMask = _mm_set1_epi8(one ? 0 : m[1]);
        for (; end - p > 16; p += 16) {
            for (unsigned hits = rawStarts(p, first, firstMask, second, secondMask, one); hits;
                 hits &= hits - 1) {
                const char* at = p + __builtin_ctz(hits);
                if (holdsAt(at, end))
                    return at;
            }
        }
    }
#else
    (void)level;
#endif
    for (; p < end; ++p) {
        if (char(*p | m[0]) == n[0] && holdsAt(p, end))
            return p;
    }
    return end;
}

void TextMatcher::makeRawFilter()
{
    if (highLinesAreCandidates_)
        return; // any line beyond ASCII may match
    std::vector<const Needle*> needles;
    if (!utf8Needle_.bytes.isEmpty())
        needles.push_back(&utf8Needle_);
    if (hasLegacy_)
        needles.push_back(&legacyNeedle_);
    for (const Needle& other : folding_)
        needles.push_back(&other);
    std::vector<RawNeedle> raw;
    for (const Needle* needle : needles) {
        RawNeedle& r = raw.emplace_back();
        for (qsizetype k = 0; k < needle->bytes.size(); ++k) {
            const char c = needle->bytes[k];
            if (c == '\r' || c == '\n')
                return; // never in a line
            if (mayBeCode(c))
                continue; // may be the digit of a colour code too
            r.bytes += c;
            r.masks += needle->caseless && isAsciiLetter(c) ? char(0x20) : char(0);
        }
        if (r.bytes.isEmpty())
            return; // nothing codes cannot be
    }
    raw_ = std::move(raw);
}

const char* TextMatcher::Needle::find(const char* p, const char* end) const
{
    const auto m = std::size_t(bytes.size());
    if (m == 0 || std::size_t(end - p) < m)
        return end;
    const char* n = bytes.constData();
    const char* masks = masks_.constData();
    const auto equal = [&](const char* at) {
        for (std::size_t k = 0; k < m; ++k) {
            if (char(at[k] | masks[k]) != n[k])
                return false;
        }
        return true;
    };
    const char* lastStart = end - m;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(n[0]);
    const __m128i last = _mm_set1_epi8(n[m - 1]);
    const __m128i firstMask = _mm_set1_epi8(masks[0]);
    const __m128i lastMask = _mm_set1_epi8(masks[m - 1]);
    for (; lastStart - p >= 15; p += 16) {
        const __m128i a =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), firstMask);
        const __m128i b =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1)), lastMask);
        auto hits = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (hits) {
            const char* at = p + __builtin_ctz(hits);
            if (equal(at))
                return at;
            hits &= hits - 1;
        }
    }
#endif
    for (; p <= lastStart; ++p) {
        if (equal(p))
            return p;
    }
    return end;
}

void TextMatcher::Needle::set(QByteArray text, bool ignoreCase)
{
    caseless = ignoreCase;
    masks_ = QByteArray(text.size(), '\0');
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (caseless && isAsciiLetter(text[k])) {
            text[k] = char(text[k] | 0x20);
            masks_[k] = 0x20;
        }
    }
    bytes = std::move(text);
}

TextMatcher::TextMatcher(TextQuery query) : query_(std::move(query))
{
    if (query_.text.isEmpty())
        return;
    if (query_.words) {
        const Qt::CaseSensitivity cs = query_.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
        for (const QString& part : query_.text.split(QLatin1Char(','))) {
            const QString word = part.trimmed();
            const bool known =
                std::any_of(wordTexts_.begin(), wordTexts_.end(),
                            [&](const QString& w) { return w.compare(word, cs) == 0; });
            if (word.isEmpty() || known)
                continue;
            wordTexts_.push_back(word);
            words_.emplace_back(TextQuery{word, query_.matchCase});
        }
        valid_ = !words_.empty();
        return;
    }
    if (query_.regex) {
        QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
        if (!query_.matchCase)
            options |= QRegularExpression::CaseInsensitiveOption;
        regex_ = QRegularExpression(query_.text, options);
        if (!regex_.isValid()) {
            error_ = regex_.errorString();
            return;
        }
        regex_.optimize();
        everyLine_ = true;
        valid_ = true;
        return;
    }
    valid_ = true;
    if (query_.matchCase) {
        utf8Needle_.set(query_.text.toUtf8(), false);
        asciiOnly_ = isAscii(query_.text);
        if (!asciiOnly_) {
            QByteArray legacy = legacyCodePage().encode(query_.text);
            hasLegacy_ = !legacy.isEmpty();
            legacyNeedle_.set(std::move(legacy), false);
            // A code page of more bytes a character: its lines are found by decoding.
            if (!legacyCodePage().singleByte())
                highLinesAreCandidates_ = true;
        }
        makeRawFilter();
        return;
    }
    const QString folded = query_.text.toCaseFolded();
    asciiOnly_ = isAscii(folded);
    if (asciiOnly_) {
        utf8Needle_.set(folded.toLatin1(), true);
        QString others;
        for (const QChar c : folded) {
            for (const QChar other : foldingIntoAscii()[c.unicode()]) {
                if (!others.contains(other))
                    others += other;
            }
        }
        for (const QChar other : others) {
            if (int(folding_.size()) + 3 < MaxSigns)
                folding_.emplace_back().set(QString(other).toUtf8(), false);
            else
                highLinesAreCandidates_ =
                    true; // more than can be looked for: any line beyond ASCII
        }
    } else {
        // Only a line with other bytes than ASCII can hold a character that is none.
        highLinesAreCandidates_ = true;
    }
    makeRawFilter();
}

qsizetype TextMatcher::findAll(QByteArrayView line, bool utf8, std::vector<ByteSpan>* out) const
{
    if (!valid_ || line.isEmpty())
        return 0;
    if (!words_.empty())
        return findWords(line, utf8, out);
    if (query_.regex)
        return findDecoded(line, utf8, out);
    return findLiteral(line, utf8, out);
}

qsizetype TextMatcher::findLiteral(QByteArrayView line, bool utf8, std::vector<ByteSpan>* out) const
{
    // In a code page of more bytes a character, a byte of one may look like ASCII:
    // only decoding tells.
    if (!utf8 && !legacyCodePage().singleByte())
        return findDecoded(line, utf8, out);
    const char* begin = line.data();
    const char* end = begin + line.size();
    const Needle* needle = &utf8Needle_;
    if (query_.matchCase) {
        // Bytes decide: a UTF-8 line holds the text as its UTF-8, any other line as its
        // bytes in the (single-byte) legacy code page.
        if (!utf8 && !asciiOnly_) {
            if (!hasLegacy_)
                return 0;
            needle = &legacyNeedle_;
        }
    } else if (!asciiOnly_ || highLinesAreCandidates_) {
        // Other characters than ASCII fold: only decoding tells, unless the line is
        // plain ASCII (which cannot hold a text that is none).
        if (findHighByte(begin, end) != end)
            return findDecoded(line, utf8, out);
        if (!asciiOnly_)
            return 0;
    } else if (utf8 && !folding_.empty()) {
        // A character that folds into the text's letters: decoding tells.
        for (const Needle& other : folding_) {
            if (other.find(begin, end) != end)
                return findDecoded(line, utf8, out);
        }
    }
    qsizetype count = 0;
    const auto length = needle->bytes.size();
    for (const char* p = needle->find(begin, end); p != end; p = needle->find(p + length, end)) {
        ++count;
        if (out)
            out->push_back({p - begin, p - begin + length});
    }
    return count;
}

qsizetype TextMatcher::findDecoded(QByteArrayView line, bool utf8, std::vector<ByteSpan>* out) const
{
    const QString text = decodeAnsiText(line, utf8);
    PositionMap bytes(line, utf8);
    qsizetype count = 0;
    const auto found = [&](qsizetype from, qsizetype length) {
        ++count;
        if (out) {
            const qsizetype first = bytes.byteOf(from);
            out->push_back({first, bytes.byteOf(from + length)});
        }
    };
    if (query_.regex) {
        QRegularExpressionMatchIterator matches = regex_.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (match.capturedLength() > 0)
                found(match.capturedStart(), match.capturedLength());
        }
        return count;
    }
    const Qt::CaseSensitivity cs = query_.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype length = query_.text.size();
    for (qsizetype at = text.indexOf(query_.text, 0, cs); at >= 0;
         at = text.indexOf(query_.text, at + length, cs))
        found(at, length);
    return count;
}

qsizetype TextMatcher::findWords(QByteArrayView line, bool utf8, std::vector<ByteSpan>* out) const
{
    // Most lines hold none of the words' bytes and are never decoded.
    if (std::none_of(words_.begin(), words_.end(),
                     [&](const TextMatcher& word) { return word.matches(line, utf8); }))
        return 0;
    const QString text = decodeAnsiText(line, utf8);
    const Qt::CaseSensitivity cs = query_.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    std::vector<std::pair<qsizetype, qsizetype>> found; // UTF-16 start and end
    for (const QString& word : wordTexts_) {
        const bool wordStart = isWordChar(charAt(word, 0));
        const bool wordEnd = isWordChar(charBefore(word, word.size()));
        const qsizetype length = word.size();
        for (qsizetype at = text.indexOf(word, 0, cs); at >= 0;) {
            const bool whole = !(wordStart && isWordChar(charBefore(text, at))) &&
                               !(wordEnd && isWordChar(charAt(text, at + length)));
            if (whole)
                found.emplace_back(at, at + length);
            at = text.indexOf(word, at + (whole ? length : 1), cs);
        }
    }
    // In order; where words overlap, the one that starts first (the longer at a tie).
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    PositionMap bytes(line, utf8);
    qsizetype count = 0;
    qsizetype reached = 0;
    for (const auto& [from, to] : found) {
        if (from < reached)
            continue;
        reached = to;
        ++count;
        if (out) {
            const qsizetype first = bytes.byteOf(from);
            out->push_back({first, bytes.byteOf(to)});
        }
    }
    return count;
}

void TextMatcher::wordCandidates(std::string_view text,
                                 std::vector<std::pair<const char*, const char*>>& lines) const
{
    for (const TextMatcher& word : words_)
        word.candidateLines(
            text, [&](const char* first, const char* last) { lines.emplace_back(first, last); });
    if (words_.size() > 1) {
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
}

const char* TextMatcher::nextIn(int stream, const char* p, const char* end) const
{
    switch (stream) {
    case 0:
        return utf8Needle_.bytes.isEmpty() ? end : utf8Needle_.find(p, end);
    case 1:
        return hasLegacy_ ? legacyNeedle_.find(p, end) : end;
    case 2:
        return highLinesAreCandidates_ ? findHighByte(p, end) : end;
    default:
        return folding_[std::size_t(stream - 3)].find(p, end);
    }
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
