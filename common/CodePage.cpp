/*
 * Turns 8-bit text into UTF-16 or UTF-8 by code page, and single-byte text back again. Callers get
 * a page from byNumber or one of the two shortcuts; its constructor asks the system's conversion
 * about each byte from 0x80 up and fills the tables that the other methods read. Single-byte text
 * then needs only those tables, UTF-8 goes through Qt while it is valid, and double-byte text goes
 * to the conversion a line at a time. What is refused as a whole is read again character by
 * character through decodeChar. After construction only the pair cache of a double-byte page
 * changes, and its slots are atomic, so threads can share a page.
 */
#include "CodePage.h"

#include "TextDecoding.h"

#include <QStringList>

#include <bit>
#include <cstring>
#include <map>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace quvix {

namespace {

constexpr char32_t Replacement = 0xFFFD;
// One above the largest value a real pair can store: U+10FFFF is kept as 0x110000, so this mark
// cannot be mistaken for a character.
constexpr std::uint32_t NoPair = 0x110000 + 1;

// The constructor relies on the difference between the two failures: a single byte that is
// Incomplete is a lead byte, one that is Invalid stands for nothing. The other callers only ask
// whether the result is Ok.
enum class Converted
{
    Ok,
    Invalid,
    Incomplete
};

// The system's conversion of bytes in code page `number` into UTF-16. Nothing is
// guessed: a byte sequence the conversion refuses gives Invalid, one cut short at the
// end Incomplete.
#ifdef _WIN32
Converted convert(int number, const char* bytes, std::size_t size, std::u16string& out)
{
    out.resize(size + 4);
    const int written =
        MultiByteToWideChar(UINT(number), MB_ERR_INVALID_CHARS, bytes, int(size),
                            reinterpret_cast<wchar_t*>(out.data()), int(out.size()));
    if (written <= 0) {
        out.clear();
        // The failed call does not tell a lone lead byte from a bad one, so a single byte is
        // looked up separately. Longer input that ends inside a pair is reported as Invalid here.
        if (size == 1 && IsDBCSLeadByteEx(UINT(number), static_cast<unsigned char>(bytes[0])))
            return Converted::Incomplete;
        return Converted::Invalid;
    }
    out.resize(std::size_t(written));
    return Converted::Ok;
}
#else
static_assert(std::endian::native == std::endian::little, "UTF-16LE is read as char16_t");

// One conversion descriptor per thread and code page: a descriptor is not to be shared.
class Iconv
{
public:
    ~Iconv()
    {
        for (const auto& [number, cd] : open_) {
            if (cd != iconv_t(-1))
                iconv_close(cd);
        }
    }
    iconv_t forCodePage(int number)
    {
        auto it = open_.find(number);
        if (it == open_.end()) {
            const QByteArray name = "CP" + QByteArray::number(number);
            // A failed open is stored too, so a code page that iconv does not know is tried once
            // per thread and then refused from the map.
            it = open_.emplace(number, iconv_open("UTF-16LE", name.constData())).first;
        }
        return it->second;
    }

private:
    std::map<int, iconv_t> open_;
};

Converted convert(int number, const char* bytes, std::size_t size, std::u16string& out)
{
    thread_local Iconv descriptors;
    const iconv_t cd = descriptors.forCodePage(number);
    out.clear();
    if (cd == iconv_t(-1))
        return Converted::Invalid;
    // Every byte gives at most one UTF-16 unit in these code pages; some room over.
    out.resize(size + 8);
    // The descriptor is reused, and an earlier call may have stopped in the middle of a sequence;
    // this puts it back in its initial state so that nothing carries over into this text.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = size;
    char* to = reinterpret_cast<char*>(out.data());
    std::size_t toLeft = out.size() * 2;
    Converted result = Converted::Ok;
    // EINVAL means the input ended inside a sequence. Any other error, a full output buffer
    // included, counts as Invalid.
    if (iconv(cd, &in, &inLeft, &to, &toLeft) == std::size_t(-1))
        result = errno == EINVAL ? Converted::Incomplete : Converted::Invalid;
    // Code pages with combining marks hold the last character back until told the
    // text ends.
    if (result == Converted::Ok && iconv(cd, nullptr, nullptr, &to, &toLeft) == std::size_t(-1))
        result = Converted::Invalid;
    // toLeft counts bytes, out counts units. For two input bytes out has 10 units, 20 bytes; if
    // one character was written, 18 bytes are left and (20 - 18) / 2 keeps 1 unit. After a failure
    // out holds what was converted before it, so callers must check the result first.
    out.resize((out.size() * 2 - toLeft) / 2);
    return result;
}
#endif

struct Known
{
    int number;
    CodePage::Kind kind;
    const char* title;
};

// In the order a menu lists them: the Windows code pages by number, then the Asian ones.
constexpr Known KnownPages[] = {
    {874, CodePage::Kind::SingleByte, "Thai (Windows-874)"},
    {1250, CodePage::Kind::SingleByte, "Central European (Windows-1250)"},
    {1251, CodePage::Kind::SingleByte, "Cyrillic (Windows-1251)"},
    {1252, CodePage::Kind::SingleByte, "Western (Windows-1252)"},
    {1253, CodePage::Kind::SingleByte, "Greek (Windows-1253)"},
    {1254, CodePage::Kind::SingleByte, "Turkish (Windows-1254)"},
    {1255, CodePage::Kind::SingleByte, "Hebrew (Windows-1255)"},
    {1256, CodePage::Kind::SingleByte, "Arabic (Windows-1256)"},
    {1257, CodePage::Kind::SingleByte, "Baltic (Windows-1257)"},
    {1258, CodePage::Kind::SingleByte, "Vietnamese (Windows-1258)"},
    {932, CodePage::Kind::DoubleByte, "Japanese (Shift JIS, 932)"},
    {936, CodePage::Kind::DoubleByte, "Chinese Simplified (GBK, 936)"},
    {949, CodePage::Kind::DoubleByte, "Korean (949)"},
    {950, CodePage::Kind::DoubleByte, "Chinese Traditional (Big5, 950)"},
    {CodePage::Utf8Number, CodePage::Kind::Utf8, "UTF-8 only"},
};

const Known* knownPage(int number)
{
    for (const Known& k : KnownPages) {
        if (k.number == number)
            return &k;
    }
    return nullptr;
}

} // namespace

// Needs p < end, as the first byte is read unchecked. Each continuation byte adds six bits: E6 9C
// AC starts with 6, becomes 0x19C, then 0x672C. Every failure takes one byte only, so reading
// resumes at the very next byte and a good character after a broken one is kept.
DecodedChar decodeUtf8Char(const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned char b = *p;
    if (b < 0x80)
        return {b, 1};
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return {Replacement, 1};
    }
    if (end - p < len)
        return {Replacement, 1};
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return {Replacement, 1};
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses what the bit patterns alone let through: overlong forms (C0 AF would give 0x2F,
    // below the minimum 0x80), values past U+10FFFF and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {Replacement, 1};
    return {cp, len};
}

const std::vector<int>& CodePage::numbers()
{
    static const std::vector<int> list = [] {
        std::vector<int> n;
        for (const Known& k : KnownPages) {
            if (k.kind != Kind::Utf8)
                n.push_back(k.number);
        }
        return n;
    }();
    return list;
}

const CodePage* CodePage::byNumber(int number)
{
    const Known* known = knownPage(number);
    if (!known)
        return nullptr;
    // Made when first asked for and kept for the program's life: lines decoded on other
    // threads may hold on to one.
    static std::mutex lock;
    static std::map<int, std::unique_ptr<CodePage>> made;
    // Held while the page is constructed as well, so two threads asking for the same number at
    // once get the same object.
    const std::lock_guard guard(lock);
    auto& page = made[number];
    if (!page)
        page.reset(new CodePage(number, known->kind));
    return page.get();
}

const CodePage& CodePage::utf8Only()
{
    // Keeping the pointer in a static means the lock and the map are used on the first call only.
    static const CodePage* page = byNumber(Utf8Number);
    return *page;
}

const CodePage& CodePage::windows1252()
{
    static const CodePage* page = byNumber(1252);
    return *page;
}

CodePage::CodePage(int number, Kind kind) : number_(number), kind_(kind)
{
    std::u16string out;
    for (int b = 0; b < 256; ++b) {
        table_[std::size_t(b)] = char16_t(b);
        if (b < 0x80)
            continue;
        if (kind_ == Kind::Utf8) {
            table_[std::size_t(b)] = char16_t(Replacement);
            continue;
        }
        const char byte = char(b);
        const Converted c = convert(number_, &byte, 1, out);
        if (c == Converted::Ok && out.size() == 1) {
            table_[std::size_t(b)] = out[0];
        } else if (kind_ == Kind::DoubleByte) {
            // Lead bytes are found by asking, not from fixed ranges: the byte alone must be
            // reported as cut short. decodeChar tests this flag before it uses the table.
            lead_[std::size_t(b)] = c == Converted::Incomplete;
            table_[std::size_t(b)] = char16_t(Replacement);
        }
        // A byte a single-byte code page leaves undefined keeps its Latin-1 meaning, as
        // the system's own conversion does.
    }
    for (std::size_t b = 0; b < 128; ++b) {
        const char16_t c = table_[b + 0x80];
        // Encoded ahead for appendUtf8. U+0410 is below 0x800 and becomes D0 90 with length 2; the
        // third byte is then a filler that is copied but not counted.
        upperUtf8_[b] = c < 0x800 ? Utf8Of{{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)), 0}, 2}
                                  : Utf8Of{{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                                            char(0x80 | (c & 0x3F))},
                                           3};
    }
    if (kind_ == Kind::DoubleByte) {
        pairs_ = std::make_unique<std::atomic<std::uint32_t>[]>(0x10000);
        for (std::size_t i = 0; i < 0x10000; ++i)
            pairs_[i].store(0, std::memory_order_relaxed);
    }
}

CodePage::~CodePage() = default;

QString CodePage::name() const
{
    return kind_ == Kind::Utf8 ? QStringLiteral("utf-8") : QStringLiteral("cp%1").arg(number_);
}

QString CodePage::title() const
{
    // The lookup cannot fail: byNumber is the only place that makes pages, and it does so only for
    // numbers in the list.
    return QString::fromLatin1(knownPage(number_)->title);
}

// Pair 96 7B uses slot 0x967B, which holds 0x672D once U+672C has been read. Two threads may both
// find the slot empty; they convert the same pair and store the same value. Relaxed order is
// enough because a slot refers to no other memory.
DecodedChar CodePage::decodePair(unsigned char lead, unsigned char trail) const
{
    std::atomic<std::uint32_t>& slot = pairs_[std::size_t(lead) << 8 | trail];
    std::uint32_t v = slot.load(std::memory_order_relaxed);
    if (v == 0) {
        const char pair[2] = {char(lead), char(trail)};
        std::u16string out;
        // Refused pairs are remembered as well, so a bad pair that keeps coming up is converted
        // once. Two units that form no surrogate pair also end here, since a DecodedChar holds a
        // single code point.
        v = NoPair;
        if (convert(number_, pair, 2, out) == Converted::Ok) {
            if (out.size() == 1)
                v = std::uint32_t(out[0]) + 1;
            else if (out.size() == 2 && QChar::isHighSurrogate(out[0]) &&
                     QChar::isLowSurrogate(out[1]))
                v = std::uint32_t(QChar::surrogateToUcs4(out[0], out[1])) + 1;
        }
        slot.store(v, std::memory_order_relaxed);
    }
    // A pair that is none takes only its lead byte; the trail byte is then read as a character of
    // its own.
    return v == NoPair ? DecodedChar{Replacement, 1} : DecodedChar{char32_t(v - 1), 2};
}

DecodedChar CodePage::decodeChar(const unsigned char* p, const unsigned char* end) const
{
    const unsigned char b = *p;
    if (b < 0x80)
        return {b, 1};
    switch (kind_) {
    case Kind::SingleByte:
        return {table_[b], 1};
    case Kind::Utf8:
        return decodeUtf8Char(p, end);
    case Kind::DoubleByte:
        if (lead_[b])
            return end - p >= 2 ? decodePair(b, p[1]) : DecodedChar{Replacement, 1};
        return {table_[b], 1};
    }
    return {Replacement, 1};
}

QString CodePage::decode(QByteArrayView bytes) const
{
    switch (kind_) {
    case Kind::SingleByte: {
        QString text(bytes.size(), Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (const char ch : bytes)
            *out++ = table_[static_cast<unsigned char>(ch)];
        return text;
    }
    case Kind::Utf8:
        if (bytes.isValidUtf8())
            return QString::fromUtf8(bytes);
        break;
    case Kind::DoubleByte:
        break;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    // ASCII reads the same in these code pages, so such a line skips the conversion. An empty line
    // leaves here too.
    if (findHighByte(bytes.data(), bytes.data() + bytes.size()) == bytes.data() + bytes.size())
        return QString::fromLatin1(bytes);
    // The whole line at once; a line the conversion refuses, character by character.
    std::u16string out;
    // One bad sequence makes the conversion refuse the whole line; the partial result in out is
    // then dropped and the loop below starts from the first byte.
    if (kind_ == Kind::DoubleByte &&
        convert(number_, bytes.data(), std::size_t(bytes.size()), out) == Converted::Ok)
        return QString(reinterpret_cast<const QChar*>(out.data()), qsizetype(out.size()));
    QString text;
    text.reserve(bytes.size());
    while (p < end) {
        const DecodedChar c = decodeChar(p, end);
        text += QChar::fromUcs4(c.cp);
        p += c.length;
    }
    return text;
}

void CodePage::appendUtf8(std::string& out, QByteArrayView bytes) const
{
    if (kind_ != Kind::SingleByte) {
        if (kind_ == Kind::Utf8 && bytes.isValidUtf8()) {
            out.append(bytes.data(), std::size_t(bytes.size()));
            return;
        }
        const QByteArray utf8 = decode(bytes).toUtf8();
        out.append(utf8.constData(), std::size_t(utf8.size()));
        return;
    }
    // Room for the most the bytes can take, three bytes each, cut to what they took.
    const std::size_t at = out.size();
    out.resize(at + 3 * std::size_t(bytes.size()));
    char* o = out.data() + at;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (*p >= 0x80) {
            // Three bytes are always there to write: the room is three a byte.
            const Utf8Of& c = upperUtf8_[*p++ - 0x80];
            // Copying a fixed three bytes avoids a branch on the length. o moves on by the real
            // length, so the next character overwrites the filler.
            std::memcpy(o, c.bytes, 3);
            o += c.length;
            continue;
        }
#ifdef __SSE2__
        // ASCII sixteen bytes at a time, up to the next byte that is not.
        if (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // All sixteen bytes are stored even if only some are ASCII. With sixteen input bytes
            // left there is room for at least 48, and whatever lies past o is overwritten or cut
            // off at the end.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            const int high = _mm_movemask_epi8(v);
            // The lowest set bit is the first high byte: if that is byte 5, five bytes are kept
            // and the table handles the next. The count is at least 1, because *p was found to be
            // ASCII above, so the loop always advances.
            const int ascii = high ? __builtin_ctz(unsigned(high)) : 16;
            p += ascii;
            o += ascii;
            continue;
        }
#endif
        *o++ = char(*p++);
    }
    out.resize(std::size_t(o - out.data()));
}

// An empty result also comes from empty text, so a caller that must tell that from failure has to
// look at the text first.
QByteArray CodePage::encode(const QString& text) const
{
    if (kind_ != Kind::SingleByte)
        return {};
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            out.append(char(c.unicode()));
            continue;
        }
        int found = -1;
        // Searches the upper half of the table for each character that is not ASCII; if two bytes
        // stand for the same character, the lower one is taken.
        for (int b = 0x80; b < 0x100 && found < 0; ++b) {
            if (table_[std::size_t(b)] == c.unicode())
                found = b;
        }
        if (found < 0)
            return {};
        out.append(char(found));
    }
    return out;
}

} // namespace quvix
