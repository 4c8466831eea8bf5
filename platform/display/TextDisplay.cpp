#include "TextDisplay.h"

#include "TextDecoding.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quvix {

// ---------------------------------------------------------------------------------------
// TFontInfo, TRVStyle

QFont TFontInfo::font() const
{
    QFont f(fontName);
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    else if (size > 0)
        f.setPointSize(size);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStrikeOut(strikeOut);
    // Runs are measured a character at a time; drawing must agree with that.
    f.setKerning(false);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

TRVStyle::TRVStyle(QObject* parent) : QObject(parent) {}

int TRVStyle::AddTextStyle()
{
    styles_.emplace_back();
    return int(styles_.size()) - 1;
}

int TRVStyle::textStyleCount() const
{
    return int(styles_.size());
}

TFontInfo& TRVStyle::textStyle(int index)
{
    return styles_.at(std::size_t(index));
}

const TFontInfo& TRVStyle::textStyle(int index) const
{
    return styles_.at(std::size_t(index));
}

QColor TRVStyle::color() const
{
    return color_;
}

void TRVStyle::setColor(const QColor& background)
{
    color_ = background;
}

// ---------------------------------------------------------------------------------------
// Storage

namespace {

// Large buffers are filled at once from start to end. Huge pages, and asking for the
// new part's pages in one go, spare the cost of a page fault for every 4 KiB.
void prepareLargeBlock(void* data, std::size_t from, std::size_t to, bool populate)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t Page = 4096;
    if (to - from < (std::size_t(8) << 20))
        return;
    const auto base = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (base + from + Page - 1) & ~(Page - 1);
    const std::uintptr_t last = (base + to) & ~(Page - 1);
    if (last <= first)
        return;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    if (populate)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(populate);
#endif
#else
    Q_UNUSED(data);
    Q_UNUSED(from);
    Q_UNUSED(to);
    Q_UNUSED(populate);
#endif
}

// A growable array of plain values. Grows with realloc, which moves large blocks by
// remapping pages instead of copying them, so a 100 MB buffer never exists twice.
template <typename T>
class PodBuffer
{
public:
    PodBuffer() = default;
    PodBuffer(const PodBuffer&) = delete;
    PodBuffer& operator=(const PodBuffer&) = delete;
    ~PodBuffer() { std::free(data_); }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }

    // populate: the room will surely be filled, so its pages are asked for now.
    void reserve(std::size_t n, bool populate = true)
    {
        if (n <= capacity_)
            return;
        void* p = std::realloc(data_, n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        data_ = static_cast<T*>(p);
        prepareLargeBlock(data_, size_ * sizeof(T), n * sizeof(T), populate);
        capacity_ = n;
    }
    void push_back(const T& value)
    {
        if (size_ == capacity_)
            grow(size_ + 1);
        data_[size_++] = value;
    }
    void append(const T* values, std::size_t n)
    {
        if (size_ + n > capacity_)
            grow(size_ + n);
        std::memcpy(data_ + size_, values, n * sizeof(T));
        size_ += n;
    }
    void resize(std::size_t n)
    {
        reserve(n);
        size_ = n;
    }
    void release()
    {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    void grow(std::size_t atLeast) { reserve(std::max({atLeast, capacity_ + capacity_ / 2, std::size_t(64)})); }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A run: where its text starts in the byte buffer, and its style. It ends where the
// next run starts.
struct Run
{
    std::uint64_t packed;
    std::uint64_t offset() const { return packed >> 16; }
    int style() const { return int(packed & 0xFFFF); }
    static Run make(std::uint64_t offset, int style)
    {
        return Run{(offset << 16) | std::uint64_t(std::clamp(style, 0, 0xFFFF))};
    }
};

// Line flags.
constexpr std::uint8_t Continuation = 1; // started by a line feed, not by add-on-a-new-line
constexpr std::uint8_t EncodingKnown = 2;
constexpr std::uint8_t EncodingUtf8 = 4;

// What is drawn for a character: control characters as their pictures, so that code
// bytes in plain mode stay visible whatever font is chosen.
char32_t shownChar(char32_t c)
{
    if (c < 0x20)
        return 0x2400 + c;
    if (c == 0x7F)
        return 0x2421;
    return c;
}

// One character of a text: its code point and how many bytes it takes.
struct Char
{
    char32_t cp;
    int len;
};

Char decodeChar(const unsigned char* p, const unsigned char* end, bool utf8)
{
    const unsigned char b = *p;
    if (b < 0x80)
        return {b, 1};
    if (!utf8)
        return {cp1252ToUnicode(b), 1};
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
        return {0xFFFD, 1};
    }
    if (end - p < len)
        return {0xFFFD, 1};
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return {0xFFFD, 1};
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0xFFFD, 1};
    return {cp, len};
}

void appendChar(QString& s, char32_t cp)
{
    if (cp < 0x10000) {
        s.append(QChar(char16_t(cp)));
    } else {
        const char32_t ucs4[1] = {cp};
        s.append(QString::fromUcs4(ucs4, 1));
    }
}

// Widths are kept in 1/64 pixel, so that sums are exact and the same everywhere.
using Fixed = std::int64_t;
constexpr int FixedOne = 64;

Fixed toFixed(qreal pixels)
{
    return Fixed(std::llround(pixels * FixedOne));
}
qreal fromFixed(Fixed value)
{
    return qreal(value) / FixedOne;
}

constexpr std::array<bool, 256> delimiterBytes()
{
    std::array<bool, 256> t{};
    for (const char c : {' ', '.', ';', ',', ':', '(', ')', '{', '}', '"', '-'})
        t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr std::array<bool, 256> IsDelimiterByte = delimiterBytes();

// A font in use, with the widths of its characters.
struct FontEntry
{
    explicit FontEntry(const QFont& f) : font(f), metrics(f)
    {
        ascent = metrics.ascent();
        height = metrics.height();
        for (int b = 0; b < 256; ++b) {
            const char32_t cp = b < 0x80 ? char32_t(b) : cp1252ToUnicode(std::uint8_t(b));
            byteWidth[b] = measure(shownChar(cp));
            maxByteWidth = std::max(maxByteWidth, byteWidth[b]);
        }
    }
    std::int32_t measure(char32_t cp) const
    {
        QString s;
        appendChar(s, cp);
        return std::int32_t(toFixed(metrics.horizontalAdvance(s)));
    }
    // The width of a character decoded from UTF-8.
    std::int32_t charWidth(char32_t cp)
    {
        if (cp < 0x10000) {
            if (bmp.empty())
                bmp.assign(0x10000, -1);
            std::int32_t& w = bmp[cp];
            if (w < 0)
                w = measure(shownChar(cp));
            return w;
        }
        auto it = astral.find(cp);
        if (it == astral.end())
            it = astral.emplace(cp, measure(cp)).first;
        return it->second;
    }
    std::int32_t width(Char c, unsigned char firstByte, bool utf8)
    {
        return firstByte < 0x80 || !utf8 ? byteWidth[firstByte] : charWidth(c.cp);
    }

    QFont font;
    QFontMetricsF metrics;
    qreal ascent = 0;
    qreal height = 0;
    std::int32_t byteWidth[256] = {};
    std::int32_t maxByteWidth = 0;
    std::vector<std::int32_t> bmp;                     // by code point, -1 until measured
    std::unordered_map<char32_t, std::int32_t> astral; // beyond the first plane
};

// A style as of the last format().
struct StyleSnapshot
{
    int font = 0;
    QColor color;
    QColor backColor;
};

struct Pos
{
    qsizetype line = 0;
    qsizetype byte = 0;
    friend bool operator==(const Pos&, const Pos&) = default;
    friend bool operator<(const Pos& a, const Pos& b)
    {
        return a.line != b.line ? a.line < b.line : a.byte < b.byte;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------
// TRichView

struct TRichView::Impl
{
    PodBuffer<char> text;
    PodBuffer<Run> runs;
    PodBuffer<std::uint32_t> lineFirstRun;
    PodBuffer<std::uint8_t> lineFlags;
    std::vector<std::uint8_t> styleUsed;

    // Layout as of the last format().
    std::size_t formattedLines = 0;
    PodBuffer<std::uint32_t> rowStart; // formattedLines + 1 entries
    int layoutWidth = -1;
    int rowHeight = 16;
    qreal ascent = 12;
    std::vector<std::unique_ptr<FontEntry>> fonts;
    std::vector<StyleSnapshot> styles;
    // Row breaks of the lines recently painted or hit. Entries used since the last
    // paint began are kept when the cache is trimmed, so a huge line on screen is never
    // wrapped again for every paint.
    struct CachedBreaks
    {
        std::vector<std::uint64_t> starts;
        std::uint64_t used = 0;
    };
    std::unordered_map<std::size_t, CachedBreaks> breakCache;
    std::size_t cachedRows = 0;
    std::uint64_t paintCount = 0;

    Pos anchor;
    Pos cursor;
    bool selecting = false;

    // --- content

    std::uint64_t runOffset(std::size_t run) const
    {
        return run < runs.size() ? runs[run].offset() : text.size();
    }
    std::size_t lineRunEnd(std::size_t line) const
    {
        return line + 1 < lineFirstRun.size() ? lineFirstRun[line + 1] : runs.size();
    }
    std::uint64_t lineStart(std::size_t line) const { return runOffset(lineFirstRun[line]); }
    std::uint64_t lineEnd(std::size_t line) const { return runOffset(lineRunEnd(line)); }

    void newLine(std::uint8_t flags)
    {
        lineFirstRun.push_back(std::uint32_t(runs.size()));
        lineFlags.push_back(flags);
    }

    void appendSegment(const char* p, std::size_t n, int style)
    {
        if (n == 0)
            return;
        const std::size_t line = lineFirstRun.size() - 1;
        const bool sameRun = runs.size() > lineFirstRun[line] && runs.back().style() == std::clamp(style, 0, 0xFFFF);
        if (!sameRun) {
            runs.push_back(Run::make(text.size(), style));
            const auto s = std::size_t(std::clamp(style, 0, 0xFFFF));
            if (s >= styleUsed.size())
                styleUsed.resize(s + 1, 0);
            styleUsed[s] = 1;
        }
        text.append(p, n);
    }

    void appendText(QByteArrayView bytes, int style)
    {
        if (bytes.isEmpty())
            return;
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (true) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!lf) {
                appendSegment(p, std::size_t(end - p), style);
                return;
            }
            appendSegment(p, std::size_t(lf - p), style);
            newLine(Continuation);
            p = lf + 1;
        }
    }

    // --- encoding of a paragraph, decided once

    bool isUtf8(std::size_t line)
    {
        if (lineFlags[line] & EncodingKnown)
            return lineFlags[line] & EncodingUtf8;
        std::size_t first = line;
        while (first > 0 && (lineFlags[first] & Continuation))
            --first;
        std::size_t last = line;
        while (last + 1 < lineFlags.size() && (lineFlags[last + 1] & Continuation))
            ++last;
        const std::uint64_t from = lineStart(first);
        const std::uint64_t to = lineEnd(last);
        const bool utf8 = isUtf8Text(QByteArrayView(text.data() + from, qsizetype(to - from)));
        const std::uint8_t flag = EncodingKnown | (utf8 ? EncodingUtf8 : 0);
        for (std::size_t i = first; i <= last; ++i)
            lineFlags[i] |= flag;
        return utf8;
    }

    // --- fonts and styles

    void snapshotStyles(const TRVStyle* style)
    {
        fonts.clear();
        styles.clear();
        QHash<QString, int> byKey;
        auto fontIndex = [&](const TFontInfo& info) {
            const QString key = info.fontName + QLatin1Char('/') + QString::number(info.size) +
                                QLatin1Char('/') + QString::number(info.pixelSize) +
                                QLatin1Char('/') + QString::number(int(info.bold) | int(info.italic) << 1 |
                                                   int(info.underline) << 2 | int(info.strikeOut) << 3);
            auto it = byKey.constFind(key);
            if (it != byKey.constEnd())
                return it.value();
            fonts.push_back(std::make_unique<FontEntry>(info.font()));
            const int index = int(fonts.size()) - 1;
            byKey.insert(key, index);
            return index;
        };
        const int count = style ? style->textStyleCount() : 0;
        styles.reserve(std::size_t(count) + 1);
        for (int i = 0; i < count; ++i) {
            const TFontInfo& info = style->textStyle(i);
            styles.push_back({fontIndex(info), info.color, info.backColor});
        }
        // Any style index the table does not know draws in the default style.
        const TFontInfo fallback;
        styles.push_back({fontIndex(fallback), fallback.color, fallback.backColor});

        qreal height = 0;
        qreal asc = 0;
        bool any = false;
        for (std::size_t s = 0; s < styleUsed.size(); ++s) {
            if (!styleUsed[s])
                continue;
            const FontEntry& f = *fonts[std::size_t(styleOf(int(s)).font)];
            height = std::max(height, f.height);
            asc = std::max(asc, f.ascent);
            any = true;
        }
        if (!any) {
            const FontEntry& f = *fonts[std::size_t(styles.front().font)];
            height = f.height;
            asc = f.ascent;
        }
        rowHeight = std::max(1, int(std::ceil(height)));
        ascent = asc;
    }

    const StyleSnapshot& styleOf(int index) const
    {
        return std::size_t(index) < styles.size() - 1 ? styles[std::size_t(index)] : styles.back();
    }
    FontEntry& fontOf(int styleIndex) { return *fonts[std::size_t(styleOf(styleIndex).font)]; }

    // --- wrapping

    // Visits the characters of a line: f(offsetInLine, Char, width in pixels, style).
    template <typename F>
    void forEachChar(std::size_t line, bool utf8, std::uint64_t from, std::uint64_t to, F&& f)
    {
        const std::uint64_t base = lineStart(line);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        // The run that holds from: a line may have millions of runs.
        const std::size_t firstRun = lineFirstRun[line];
        const std::size_t e = lineRunEnd(line);
        const Run* found = std::upper_bound(runs.data() + firstRun, runs.data() + e, base + from,
                                            [](std::uint64_t at, const Run& run) { return at < run.offset(); });
        const std::size_t start = std::max(firstRun, std::size_t(found - runs.data()) - (found > runs.data() ? 1 : 0));
        for (std::size_t r = start; r < e; ++r) {
            const std::uint64_t rs = runs[r].offset() - base;
            const std::uint64_t re = runOffset(r + 1) - base;
            if (re <= from)
                continue;
            if (rs >= to)
                break;
            const int style = runs[r].style();
            FontEntry& font = fontOf(style);
            const unsigned char* runEnd = bytes + base + std::min(re, to);
            for (std::uint64_t p = std::max(rs, from); p < std::min(re, to);) {
                const unsigned char* at = bytes + base + p;
                const Char c = decodeChar(at, runEnd, utf8);
                f(p, c, fromFixed(font.width(c, *at, utf8)), style);
                p += std::uint64_t(c.len);
            }
        }
    }

    // The width of bytes [from, to) of a line. run is a run at or after the one that
    // holds from.
    Fixed measureRange(std::size_t line, bool utf8, std::size_t run, std::uint64_t from, std::uint64_t to)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const std::uint64_t base = lineStart(line);
        while (run > lineFirstRun[line] && runs[run].offset() > base + from)
            --run;
        Fixed x = 0;
        for (std::size_t e = lineRunEnd(line); run < e; ++run) {
            const std::uint64_t rs = runs[run].offset() - base;
            const std::uint64_t re = runOffset(run + 1) - base;
            if (rs >= to)
                break;
            FontEntry& font = fontOf(runs[run].style());
            const unsigned char* q = bytes + base + std::max(rs, from);
            const unsigned char* end = bytes + base + std::min(re, to);
            while (q < end) {
                if (*q < 0x80 || !utf8) {
                    x += font.byteWidth[*q++];
                } else {
                    const Char c = decodeChar(q, end, true);
                    x += font.charWidth(c.cp);
                    q += c.len;
                }
            }
        }
        return x;
    }

    // Row start offsets (relative to the line) for the given width; returns the count.
    // A row breaks after the last word delimiter that fits, or where the width runs
    // out when there is none; blanks may hang past the edge. Delimiters are plain
    // bytes that never occur inside a UTF-8 sequence, so the last one of a row is found
    // by looking back from where the row overflows.
    std::size_t wrap(std::size_t line, Fixed avail, std::vector<std::uint64_t>* breaks)
    {
        const bool utf8 = isUtf8(line);
        std::size_t rows = 1;
        if (breaks)
            breaks->assign(1, 0);
        Fixed x = 0; // width of [rowStartAt, q)
        std::uint64_t rowStartAt = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const unsigned char* lineBase = bytes + lineStart(line);
        for (std::size_t r = lineFirstRun[line], e = lineRunEnd(line); r < e; ++r) {
            FontEntry& font = fontOf(runs[r].style());
            const std::int32_t* widths = font.byteWidth;
            const Fixed block = Fixed(font.maxByteWidth) * 8;
            const unsigned char* q = bytes + runs[r].offset();
            const unsigned char* end = bytes + runOffset(r + 1);
            while (q < end) {
                // Eight characters that surely fit need no further thought.
                if (end - q >= 8 && x + block <= avail) {
                    std::uint64_t v;
                    std::memcpy(&v, q, 8);
                    if (!utf8 || !(v & 0x8080808080808080u)) {
                        x += Fixed(widths[q[0]]) + widths[q[1]] + widths[q[2]] + widths[q[3]] +
                             widths[q[4]] + widths[q[5]] + widths[q[6]] + widths[q[7]];
                        q += 8;
                        continue;
                    }
                }
                const unsigned char b = *q;
                std::int32_t w;
                int len = 1;
                if (b < 0x80 || !utf8) {
                    w = widths[b];
                } else {
                    const Char c = decodeChar(q, end, true);
                    len = c.len;
                    w = font.charWidth(c.cp);
                }
                const auto p = std::uint64_t(q - lineBase);
                if (x + w > avail && p > rowStartAt && b != ' ') {
                    std::uint64_t d = p;
                    while (d > rowStartAt && !IsDelimiterByte[lineBase[d - 1]])
                        --d;
                    if (d > rowStartAt) {
                        rowStartAt = d;
                        x = measureRange(line, utf8, r, d, p);
                    } else {
                        rowStartAt = p;
                        x = 0;
                    }
                    ++rows;
                    if (breaks)
                        breaks->push_back(rowStartAt);
                    // What follows the last delimiter may itself be too wide.
                    if (x + w > avail && p > rowStartAt) {
                        rowStartAt = p;
                        x = 0;
                        ++rows;
                        if (breaks)
                            breaks->push_back(rowStartAt);
                    }
                }
                x += w;
                q += len;
            }
        }
        return rows;
    }

    // Rows of one line at this width. Most lines fit: a bound settles short ones, a
    // quick sum the others; only lines that overflow are wrapped.
    std::size_t countRows(std::size_t line, Fixed avail)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t firstRun = lineFirstRun[line];
        const std::size_t endRun = lineRunEnd(line);
        Fixed bound = 0;
        for (std::size_t r = firstRun; r < endRun; ++r)
            bound += Fixed(runOffset(r + 1) - runs[r].offset()) * fontOf(runs[r].style()).maxByteWidth;
        if (bound <= avail) {
            const unsigned char* q = bytes + lineStart(line);
            const unsigned char* end = bytes + lineEnd(line);
            std::uint64_t high = 0;
            for (; end - q >= 8; q += 8) {
                std::uint64_t v;
                std::memcpy(&v, q, 8);
                high |= v;
            }
            for (; q < end; ++q)
                high |= *q;
            if (!(high & 0x8080808080808080u) || !isUtf8(line))
                return 1;
        }
        int utf8 = -1; // not asked yet
        Fixed x = 0;
        for (std::size_t r = firstRun; r < endRun; ++r) {
            FontEntry& font = fontOf(runs[r].style());
            const std::int32_t* widths = font.byteWidth;
            const unsigned char* q = bytes + runs[r].offset();
            const unsigned char* end = bytes + runOffset(r + 1);
            while (q < end) {
                // Eight plain bytes at a time.
                while (end - q >= 8) {
                    std::uint64_t v;
                    std::memcpy(&v, q, 8);
                    if (v & 0x8080808080808080u)
                        break;
                    x += Fixed(widths[q[0]]) + widths[q[1]] + widths[q[2]] + widths[q[3]] +
                         widths[q[4]] + widths[q[5]] + widths[q[6]] + widths[q[7]];
                    q += 8;
                    if (x > avail)
                        return wrap(line, avail, nullptr);
                }
                if (q == end)
                    break;
                const unsigned char b = *q;
                if (b < 0x80) {
                    x += widths[b];
                    ++q;
                } else {
                    if (utf8 < 0)
                        utf8 = isUtf8(line) ? 1 : 0;
                    if (utf8) {
                        const Char c = decodeChar(q, end, true);
                        x += font.charWidth(c.cp);
                        q += c.len;
                    } else {
                        x += widths[b];
                        ++q;
                    }
                }
                if (x > avail)
                    return wrap(line, avail, nullptr);
            }
        }
        return 1;
    }

    const std::vector<std::uint64_t>& breaksOf(std::size_t line, Fixed avail)
    {
        auto it = breakCache.find(line);
        if (it != breakCache.end()) {
            it->second.used = paintCount;
            return it->second.starts;
        }
        if (cachedRows > 4'000'000 || breakCache.size() > 4096) {
            for (auto old = breakCache.begin(); old != breakCache.end();) {
                if (old->second.used == paintCount) {
                    ++old;
                } else {
                    cachedRows -= old->second.starts.size();
                    old = breakCache.erase(old);
                }
            }
        }
        std::vector<std::uint64_t> b;
        wrap(line, avail, &b);
        cachedRows += b.size();
        return breakCache.emplace(line, CachedBreaks{std::move(b), paintCount}).first->second.starts;
    }

    void layout(Fixed avail)
    {
        breakCache.clear();
        cachedRows = 0;
        const std::size_t n = lineFirstRun.size();
        rowStart.resize(n + 1);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            rowStart[i] = std::uint32_t(std::min<std::uint64_t>(total, UINT32_MAX));
            total += countRows(i, avail);
        }
        rowStart[n] = std::uint32_t(std::min<std::uint64_t>(total, UINT32_MAX));
        formattedLines = n;
    }

    Fixed availableWidth() const { return Fixed(std::max(1, layoutWidth - 2 * TRichView::Margin)) * FixedOne; }

    std::size_t totalRows() const { return formattedLines ? rowStart[formattedLines] : 0; }

    // The line a row belongs to.
    std::size_t lineOfRow(std::size_t row) const
    {
        const std::uint32_t* begin = rowStart.data();
        const std::uint32_t* end = begin + formattedLines + 1;
        const auto* it = std::upper_bound(begin, end, std::uint32_t(row));
        return std::size_t(it - begin) - 1;
    }

    QString lineSlice(std::size_t line, std::uint64_t from, std::uint64_t to)
    {
        const std::uint64_t base = lineStart(line);
        const std::uint64_t len = lineEnd(line) - base;
        from = std::min(from, len);
        to = std::min(to, len);
        if (to <= from)
            return {};
        return decodeAnsiText(QByteArrayView(text.data() + base + from, qsizetype(to - from)), isUtf8(line));
    }

    std::uint64_t lineLength(std::size_t line) const { return lineEnd(line) - lineStart(line); }

    void clearContent()
    {
        text.release();
        runs.release();
        lineFirstRun.release();
        lineFlags.release();
        rowStart.release();
        styleUsed.clear();
        formattedLines = 0;
        breakCache.clear();
        cachedRows = 0;
        anchor = cursor = Pos{};
        selecting = false;
    }

    // The text position under a point of the viewport.
    Pos hitTest(int px, int py, int scrollValue)
    {
        const std::size_t rows = totalRows();
        if (rows == 0)
            return Pos{};
        const qint64 y = qint64(scrollValue) * TRichView::ScrollUnit + py - TRichView::Margin;
        const auto row = std::size_t(std::clamp<qint64>(y < 0 ? -1 : y / rowHeight, -1, qint64(rows)));
        if (y < 0)
            return Pos{0, 0};
        if (row >= rows) {
            const std::size_t last = formattedLines - 1;
            return Pos{qsizetype(last), qsizetype(lineLength(last))};
        }
        const std::size_t line = lineOfRow(row);
        const Fixed avail = availableWidth();
        const std::vector<std::uint64_t>& breaks = breaksOf(line, avail);
        const std::size_t r = std::min(row - rowStart[line], breaks.size() - 1);
        const std::uint64_t from = breaks[r];
        const std::uint64_t lineLen = lineLength(line);
        const std::uint64_t to = r + 1 < breaks.size() ? breaks[r + 1] : lineLen;
        qreal x = TRichView::Margin;
        std::uint64_t found = to;
        bool done = false;
        forEachChar(line, isUtf8(line), from, to, [&](std::uint64_t p, Char, qreal w, int) {
            if (done)
                return;
            if (qreal(px) < x + qreal(w) / 2) {
                found = p;
                done = true;
                return;
            }
            x += qreal(w);
        });
        return Pos{qsizetype(line), qsizetype(found)};
    }

    std::pair<Pos, Pos> selection() const
    {
        return anchor < cursor ? std::pair{anchor, cursor} : std::pair{cursor, anchor};
    }
};

TRichView::TRichView(QWidget* parent) : QAbstractScrollArea(parent), d_(std::make_unique<Impl>())
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    d_->snapshotStyles(nullptr);
}

TRichView::~TRichView() = default;

void TRichView::setStyle(TRVStyle* style)
{
    rvStyle_ = style;
}

TRVStyle* TRichView::style() const
{
    return rvStyle_;
}

void TRichView::clear()
{
    d_->clearContent();
    verticalScrollBar()->setRange(0, 0);
    viewport()->update();
}

void TRichView::addNL(const QString& text, int styleIndex)
{
    addNLBytes(text.toUtf8(), styleIndex);
}

void TRichView::add(const QString& text, int styleIndex)
{
    addBytes(text.toUtf8(), styleIndex);
}

void TRichView::addNLBytes(QByteArrayView text, int styleIndex)
{
    d_->newLine(0);
    d_->appendText(text, styleIndex);
}

void TRichView::addBytes(QByteArrayView text, int styleIndex)
{
    if (text.isEmpty())
        return;
    if (d_->lineFirstRun.empty())
        d_->newLine(0);
    d_->appendText(text, styleIndex);
}

void TRichView::reserveText(qsizetype bytes)
{
    if (bytes <= 0)
        return;
    const auto n = std::size_t(bytes);
    d_->text.reserve(d_->text.size() + n);
    // Room for runs and lines as a log usually needs it; pages are only taken as used,
    // and growing past it stays possible.
    d_->runs.reserve(d_->runs.size() + n / 16, false);
    d_->lineFirstRun.reserve(d_->lineFirstRun.size() + n / 40, false);
    d_->lineFlags.reserve(d_->lineFlags.size() + n / 40, false);
}

void TRichView::format()
{
    d_->snapshotStyles(rvStyle_);
    d_->layoutWidth = viewport()->width();
    d_->layout(d_->availableWidth());
    const int keep = verticalScrollBar()->value();
    // The range first, so the old position survives where it still lies inside it.
    const qint64 docHeight = 2 * Margin + qint64(d_->totalRows()) * d_->rowHeight;
    const qint64 maxPixels = std::max<qint64>(0, docHeight - viewport()->height());
    const int maxUnits = int(std::min<qint64>(INT_MAX, (maxPixels + ScrollUnit - 1) / ScrollUnit));
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, maxUnits);
    bar->setPageStep(std::max(1, viewport()->height() / ScrollUnit));
    bar->setSingleStep(std::max(1, (d_->rowHeight + ScrollUnit / 2) / ScrollUnit));
    bar->setValue(keep);
    viewport()->update();
}

int TRichView::verticalPosition() const
{
    return verticalScrollBar()->value();
}

int TRichView::maxVerticalPosition() const
{
    return verticalScrollBar()->maximum();
}

void TRichView::scrollTo(int position)
{
    verticalScrollBar()->setValue(std::clamp(position, 0, maxVerticalPosition()));
    viewport()->update();
}

bool TRichView::selectionExists() const
{
    const auto [from, to] = d_->selection();
    if (from == to)
        return false;
    // Only the break between two lines, or only empty lines, still counts: it copies a
    // line break.
    return true;
}

QString TRichView::selectedText() const
{
    if (!selectionExists())
        return {};
#ifdef Q_OS_WIN
    const QString lineBreak = QStringLiteral("\r\n");
#else
    const QString lineBreak = QStringLiteral("\n");
#endif
    const auto [from, to] = d_->selection();
    QString out;
    for (qsizetype line = from.line; line <= to.line; ++line) {
        if (line != from.line)
            out += lineBreak;
        const std::uint64_t a = line == from.line ? std::uint64_t(from.byte) : 0;
        const std::uint64_t b = line == to.line ? std::uint64_t(to.byte) : ~std::uint64_t(0);
        out += d_->lineSlice(std::size_t(line), a, b);
    }
    return out;
}

void TRichView::copySelection()
{
    if (!selectionExists())
        return;
    QGuiApplication::clipboard()->setText(selectedText());
}

void TRichView::deselect()
{
    d_->anchor = d_->cursor;
    d_->selecting = false;
    viewport()->update();
    emit selectEvent();
}

void TRichView::selectRange(qsizetype firstLine, qsizetype firstByte, qsizetype lastLine,
                            qsizetype lastByte)
{
    const auto clampPos = [this](qsizetype line, qsizetype byte) {
        const qsizetype lines = qsizetype(d_->lineFirstRun.size());
        if (lines == 0)
            return Pos{};
        line = std::clamp<qsizetype>(line, 0, lines - 1);
        byte = std::clamp<qsizetype>(byte, 0, qsizetype(d_->lineLength(std::size_t(line))));
        return Pos{line, byte};
    };
    d_->anchor = clampPos(firstLine, firstByte);
    d_->cursor = clampPos(lastLine, lastByte);
    viewport()->update();
}

qsizetype TRichView::lineCount() const
{
    return qsizetype(d_->lineFirstRun.size());
}

qsizetype TRichView::formattedRowCount() const
{
    return qsizetype(d_->totalRows());
}

qsizetype TRichView::rowsOfLine(qsizetype line) const
{
    if (line < 0 || std::size_t(line) >= d_->formattedLines)
        return 0;
    return qsizetype(d_->rowStart[std::size_t(line) + 1] - d_->rowStart[std::size_t(line)]);
}

QList<qsizetype> TRichView::rowStartsOfLine(qsizetype line) const
{
    QList<qsizetype> starts;
    if (line < 0 || std::size_t(line) >= d_->formattedLines)
        return starts;
    const Fixed avail = d_->availableWidth();
    for (const std::uint64_t b : d_->breaksOf(std::size_t(line), avail))
        starts.append(qsizetype(b));
    return starts;
}

QString TRichView::lineText(qsizetype line) const
{
    if (line < 0 || line >= lineCount())
        return {};
    return d_->lineSlice(std::size_t(line), 0, ~std::uint64_t(0));
}

int TRichView::rowHeight() const
{
    return d_->rowHeight;
}

qsizetype TRichView::memoryUsed() const
{
    return qsizetype(d_->text.capacity() + d_->runs.capacity() * sizeof(Run) +
                     d_->lineFirstRun.capacity() * 4 + d_->lineFlags.capacity() +
                     d_->rowStart.capacity() * 4);
}

// ---------------------------------------------------------------------------------------
// Painting and the mouse

void TRichView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QColor background = rvStyle_ ? rvStyle_->color() : QColor(Qt::white);
    painter.fillRect(event->rect(), background);
    Impl& d = *d_;
    ++d.paintCount;
    const std::size_t rows = d.totalRows();
    if (rows == 0)
        return;

    const qint64 top = qint64(verticalScrollBar()->value()) * ScrollUnit;
    const int h = d.rowHeight;
    const qint64 firstRow = std::max<qint64>(0, (top - Margin) / h);
    const qint64 lastRow = std::min<qint64>(qint64(rows) - 1, (top + viewport()->height() - Margin) / h);
    if (firstRow > lastRow)
        return;
    const Fixed avail = d.availableWidth();
    const auto [selFrom, selTo] = d.selection();
    const bool anySelection = !(selFrom == selTo);
    const QPalette& pal = palette();

    std::size_t line = d.lineOfRow(std::size_t(firstRow));
    for (qint64 row = firstRow; row <= lastRow; ++line) {
        const bool utf8 = d.isUtf8(line);
        const std::vector<std::uint64_t>& breaks = d.breaksOf(line, avail);
        const std::uint64_t lineLen = d.lineLength(line);
        // Selected bytes of this line.
        std::uint64_t selA = 0;
        std::uint64_t selB = 0;
        if (anySelection && qsizetype(line) >= selFrom.line && qsizetype(line) <= selTo.line) {
            selA = qsizetype(line) == selFrom.line ? std::uint64_t(selFrom.byte) : 0;
            selB = qsizetype(line) == selTo.line ? std::uint64_t(selTo.byte) : lineLen;
        }
        const std::size_t first = d.rowStart[line];
        // The rows this line was given by the layout; painting never strays past them.
        const std::size_t given = std::min<std::size_t>(breaks.size(), d.rowStart[line + 1] - first);
        for (std::size_t r = std::size_t(row) - first; r < given && row <= lastRow; ++r, ++row) {
            const std::uint64_t from = breaks[r];
            const std::uint64_t to = r + 1 < breaks.size() ? breaks[r + 1] : lineLen;
            const qreal y = qreal(Margin + row * h - top);
            qreal x = Margin;
            // Pieces of equal style and selection state are drawn in one go.
            QString piece;
            qreal pieceX = x;
            qreal pieceW = 0;
            int pieceStyle = -1;
            bool pieceSelected = false;
            const auto flush = [&] {
                if (pieceStyle < 0 || piece.isEmpty())
                    return;
                const StyleSnapshot& st = d.styleOf(pieceStyle);
                const QRectF box(pieceX, y, pieceW, h);
                QColor fg = st.color;
                if (pieceSelected) {
                    painter.fillRect(box, pal.brush(QPalette::Highlight));
                    fg = pal.color(QPalette::HighlightedText);
                } else if (st.backColor.isValid() && st.backColor.alpha() > 0) {
                    painter.fillRect(box, st.backColor);
                }
                painter.setFont(d.fontOf(pieceStyle).font);
                painter.setPen(fg);
                painter.drawText(QPointF(pieceX, y + d.ascent), piece);
                piece.clear();
            };
            d.forEachChar(line, utf8, from, to, [&](std::uint64_t p, Char c, qreal w, int style) {
                const bool selected = p >= selA && p < selB;
                if (style != pieceStyle || selected != pieceSelected) {
                    flush();
                    pieceStyle = style;
                    pieceSelected = selected;
                    pieceX = x;
                    pieceW = 0;
                }
                appendChar(piece, shownChar(c.cp));
                pieceW += qreal(w);
                x += qreal(w);
            });
            flush();
            // A selection that runs on past the line's end shows as a small block.
            if (anySelection && to == lineLen && qsizetype(line) >= selFrom.line &&
                qsizetype(line) < selTo.line && r + 1 == breaks.size()) {
                painter.fillRect(QRectF(x, y, 4, h), pal.brush(QPalette::Highlight));
            }
        }
    }
}

void TRichView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (d_->formattedLines == 0 && d_->lineFirstRun.empty())
        return;
    if (viewport()->width() == d_->layoutWidth) {
        // Only the height changed: the layout holds, the range moves.
        const int value = verticalScrollBar()->value();
        const qint64 docHeight = 2 * Margin + qint64(d_->totalRows()) * d_->rowHeight;
        const qint64 maxPixels = std::max<qint64>(0, docHeight - viewport()->height());
        verticalScrollBar()->setRange(0, int(std::min<qint64>(INT_MAX, (maxPixels + ScrollUnit - 1) / ScrollUnit)));
        verticalScrollBar()->setPageStep(std::max(1, viewport()->height() / ScrollUnit));
        verticalScrollBar()->setValue(value);
        return;
    }
    // Keep the line at the top of the view in view across the new wrapping.
    std::size_t topLine = 0;
    std::size_t rowInLine = 0;
    if (d_->totalRows() > 0) {
        const qint64 top = qint64(verticalScrollBar()->value()) * ScrollUnit;
        const std::size_t row = std::size_t(std::clamp<qint64>((top - Margin) / std::max(1, d_->rowHeight), 0,
                                                               qint64(d_->totalRows()) - 1));
        topLine = d_->lineOfRow(row);
        rowInLine = row - d_->rowStart[topLine];
    }
    const std::size_t formatted = d_->formattedLines;
    format();
    if (formatted > 0 && topLine < d_->formattedLines) {
        const std::size_t rowsHere = d_->rowStart[topLine + 1] - d_->rowStart[topLine];
        const std::size_t row = d_->rowStart[topLine] + std::min(rowInLine, rowsHere ? rowsHere - 1 : 0);
        scrollTo(int(std::min<qint64>(INT_MAX, (qint64(row) * d_->rowHeight) / ScrollUnit)));
    }
}

void TRichView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TRichView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Pos p = d_->hitTest(event->position().toPoint().x(), event->position().toPoint().y(),
                                  verticalScrollBar()->value());
    d_->anchor = d_->cursor = p;
    d_->selecting = true;
    viewport()->update();
}

void TRichView::mouseMoveEvent(QMouseEvent* event)
{
    if (!d_->selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    // Dragging past the top or bottom scrolls the view along.
    if (at.y() < 0)
        scrollTo(verticalPosition() - 1);
    else if (at.y() > viewport()->height())
        scrollTo(verticalPosition() + 1);
    d_->cursor = d_->hitTest(at.x(), at.y(), verticalScrollBar()->value());
    viewport()->update();
}

void TRichView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !d_->selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    d_->selecting = false;
    if (selectionExists())
        emit selectEvent();
}

} // namespace quvix
