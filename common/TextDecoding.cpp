/*
 * Decides whether bytes are UTF-8 and turns them into text or UTF-8 output, using one process-wide
 * legacy code page for the rest. Callers test a line first and pass the verdict on as the utf8
 * flag, which the decoding functions take at its word. The scans step over ASCII in blocks, since
 * only bytes from 0x80 up need a closer look.
 */
#include "TextDecoding.h"

#include <atomic>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quvix {

namespace {

std::atomic<const CodePage*> legacy{nullptr};

} // namespace

const CodePage& legacyCodePage() noexcept
{
    const CodePage* page = legacy.load(std::memory_order_acquire);
    return page ? *page : CodePage::windows1252();
}

void setLegacyCodePage(const CodePage& page) noexcept
{
    // Only the address is kept, so the page must outlive every later use. The release store pairs
    // with the acquire load in legacyCodePage(), so a reader on another thread sees a fully built
    // page.
    legacy.store(&page, std::memory_order_release);
}

bool isUtf8Text(QByteArrayView bytes) noexcept
{
    // Most text is plain ASCII: sixteen bytes at a time tell that before any decoding.
    const char* p = bytes.data();
    const char* end = p + bytes.size();
#ifdef __SSE2__
    __m128i high = _mm_setzero_si128();
    for (; end - p >= 16; p += 16)
        high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    // The mask collects each byte's top bit, set exactly for bytes of 0x80 and above, so zero
    // means all the blocks were ASCII.
    if (_mm_movemask_epi8(high))
        return bytes.isValidUtf8();
#endif
    for (; p < end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            return bytes.isValidUtf8();
    }
    return true;
}

QString decodeAnsiText(QByteArrayView bytes, bool utf8)
{
    return utf8 ? QString::fromUtf8(bytes) : legacyCodePage().decode(bytes);
}

const char* firstInvalidUtf8(const char* p, const char* end) noexcept
{
    const auto continues = [](unsigned char b, unsigned char low = 0x80,
                              unsigned char high = 0xBF) { return b >= low && b <= high; };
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
        // C0 and C1 are left out because they could only start overlong forms; a stray
        // continuation byte matches no branch either and leaves length at 0.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = left >= 2 && continues(b[1]) ? 2 : 0;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // The second byte's range shuts out overlong forms: E0 80 80 fails as 80 is below A0,
            // while E2 82 AC passes with length 3. The check on left comes first, so nothing past
            // end is read.
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
            length = left >= 3 && continues(b[1], low, high) && continues(b[2]) ? 3 : 0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF; // up to U+10FFFF
            length = left >= 4 && continues(b[1], low, high) && continues(b[2]) && continues(b[3])
                         ? 4
                         : 0;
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
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        // The block holds a high byte somewhere; p stays at its start and the next loop finds the
        // exact place.
        if (_mm_movemask_epi8(any))
            break;
    }
    for (; end - p >= 16; p += 16) {
        if (const int high =
                _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))
            return p + __builtin_ctz(unsigned(high));
    }
#endif
    while (p < end && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    return p;
}

void appendAsUtf8(std::string& out, QByteArrayView bytes, bool utf8)
{
    // Copied without a check, so invalid sequences would reach out unchanged.
    if (utf8)
        out.append(bytes.data(), std::size_t(bytes.size()));
    else
        legacyCodePage().appendUtf8(out, bytes);
}

} // namespace quvix
