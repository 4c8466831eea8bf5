#include "TextDecoding.h"

#include <array>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quvix {

namespace {

// The upper half of Windows-1252. Only 0x80-0x9F differ from Latin-1; the bytes the
// code page leaves undefined keep their Latin-1 meaning, as the system's own conversion
// does. A table of our own, since Qt has no converter for the code page on Windows.
constexpr std::array<char16_t, 32> kC1Range = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 128> makeUpperHalf()
{
    std::array<char16_t, 128> t{};
    for (std::size_t i = 0; i < 128; ++i)
        t[i] = i < kC1Range.size() ? kC1Range[i] : char16_t(0x80 + i);
    return t;
}

constexpr std::array<char16_t, 128> kUpperHalf = makeUpperHalf();

const std::array<char16_t, 128>& upperHalf()
{
    return kUpperHalf;
}

} // namespace

bool isUtf8Text(QByteArrayView bytes) noexcept
{
    // Most text is plain ASCII: sixteen bytes at a time tell that before any decoding.
    const char* p = bytes.data();
    const char* end = p + bytes.size();
#ifdef __SSE2__
    __m128i high = _mm_setzero_si128();
    for (; end - p >= 16; p += 16)
        high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (_mm_movemask_epi8(high))
        return bytes.isValidUtf8();
#endif
    for (; p < end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            return bytes.isValidUtf8();
    }
    return true;
}

char16_t cp1252ToUnicode(unsigned char byte) noexcept
{
    return byte < 0x80 ? char16_t(byte) : upperHalf()[byte - 0x80];
}

QString decodeAnsiText(QByteArrayView bytes, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto& upper = upperHalf();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *out++ = b < 0x80 ? char16_t(b) : upper[b - 0x80];
    }
    return text;
}

const char* firstInvalidUtf8(const char* p, const char* end) noexcept
{
    const auto continues = [](unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return b >= low && b <= high;
    };
    for (;;) {
        // Text between characters of other scripts is mostly a few ASCII bytes: those
        // are stepped over here, longer stretches sixteen bytes at a time.
        for (int k = 0; k < 8 && p < end && static_cast<unsigned char>(*p) < 0x80; ++k)
            ++p;
        if (p < end && static_cast<unsigned char>(*p) < 0x80)
            p = findHighByte(p, end);
        if (p == end)
            return end;
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        const std::ptrdiff_t left = end - p;
        const unsigned char lead = b[0];
        int length = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = left >= 2 && continues(b[1]) ? 2 : 0;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
            length = left >= 3 && continues(b[1], low, high) && continues(b[2]) ? 3 : 0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF; // up to U+10FFFF
            length = left >= 4 && continues(b[1], low, high) && continues(b[2]) && continues(b[3]) ? 4 : 0;
        }
        if (length == 0)
            return p;
        p += length;
    }
}

const char* findHighByte(const char* p, const char* end) noexcept
{
#ifdef __SSE2__
    for (; end - p >= 64; p += 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any))
            break;
    }
    for (; end - p >= 16; p += 16) {
        if (const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))
            return p + __builtin_ctz(unsigned(high));
    }
#endif
    while (p < end && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    return p;
}

void appendAsUtf8(std::string& out, QByteArrayView bytes, bool utf8)
{
    if (utf8) {
        out.append(bytes.data(), std::size_t(bytes.size()));
        return;
    }
    // The upper half's characters as UTF-8, two or three bytes each, made once.
    struct Utf8Of
    {
        char bytes[3];
        std::uint8_t length;
    };
    static const std::array<Utf8Of, 128> upper = [] {
        std::array<Utf8Of, 128> t{};
        for (int b = 0; b < 128; ++b) {
            const char16_t c = upperHalf()[std::size_t(b)];
            t[std::size_t(b)] = c < 0x800 ? Utf8Of{{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)), 0}, 2}
                                          : Utf8Of{{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                                                    char(0x80 | (c & 0x3F))},
                                                   3};
        }
        return t;
    }();
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        const char* high = findHighByte(p, end);
        out.append(p, std::size_t(high - p));
        if (high == end)
            break;
        const Utf8Of& c = upper[static_cast<unsigned char>(*high) - 0x80];
        out.append(c.bytes, c.length);
        p = high + 1;
    }
}

} // namespace quvix
