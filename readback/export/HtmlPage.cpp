#include "HtmlPage.h"

#include "Palette.h"
#include "ShownText.h"
#include "TextDecoding.h"
#include "TextMatcher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quvix {

namespace {

// UTF-8 of what a byte stands for: the control pictures for control bytes in HTML, and
// the legacy code page's characters for the upper half.
struct Utf8Of
{
    char bytes[3];
    std::uint8_t length;
};

void putUtf8(Utf8Of& to, char32_t c)
{
    if (c < 0x80) {
        to = {{char(c), 0, 0}, 1};
    } else if (c < 0x800) {
        to = {{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)), 0}, 2};
    } else {
        to = {{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))}, 3};
    }
}

// The first byte at or after p that HTML text cannot take as it is: markup characters,
// control bytes and, in text of a single-byte code page, the upper half.
const char* nextSpecial(const char* p, const char* end, bool legacy,
                        const std::array<std::string, 256>& table)
{
#ifdef __SSE2__
    const __m128i top = _mm_set1_epi8(0x1F);
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i del = _mm_set1_epi8(0x7F);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_cmpeq_epi8(_mm_max_epu8(v, top), top);
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quote)));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, del));
        int mask = _mm_movemask_epi8(hit);
        if (legacy)
            mask |= _mm_movemask_epi8(v);
        if (mask)
            return p + __builtin_ctz(unsigned(mask));
    }
#endif
    while (p < end && table[static_cast<unsigned char>(*p)].empty())
        ++p;
    return p;
}

QString hex(std::uint32_t rgb)
{
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

int attributeOf(int style)
{
    const int a = style - StyleOffset;
    return a < 0 || a >= attr::Count ? attr::Initial : a;
}

// The opening tag of each style's span, made once.
const std::vector<std::string>& spanOpenings()
{
    static const std::vector<std::string> openings = [] {
        std::vector<std::string> v(static_cast<std::size_t>(attr::Count));
        for (int a = 0; a < attr::Count; ++a)
            v[std::size_t(a)] =
                "<span class=\"" + spanClasses(a + StyleOffset).toStdString() + "\">";
        return v;
    }();
    return openings;
}

// The start of the line that holds at, which is not before from (lines joined by '\n').
const char* lineStartOf(const char* from, const char* at)
{
#ifdef __GLIBC__
    const void* feed = memrchr(from, '\n', std::size_t(at - from));
    return feed ? static_cast<const char*>(feed) + 1 : from;
#else
    const std::size_t feed = std::string_view(from, std::size_t(at - from)).rfind('\n');
    return feed == std::string_view::npos ? from : from + feed + 1;
#endif
}

// The start of the line before the one that starts at lineStart (lines joined by '\n').
const char* previousLineStart(const char* text, const char* lineStart)
{
    return lineStartOf(text, lineStart - 1); // before the '\n' that ends the line before
}

// The end of the line that goes on from p: the next '\n', or end.
const char* nextLineEnd(const char* p, const char* end)
{
    const void* feed = std::memchr(p, '\n', std::size_t(end - p));
    return feed ? static_cast<const char*>(feed) : end;
}

} // namespace

// What HTML text needs in place of a byte, or nothing (length 0) where the byte stays.
struct HtmlTable
{
    std::array<std::string, 256> utf8;   // in a unit shown as UTF-8
    std::array<std::string, 256> legacy; // in a unit shown in a single-byte code page
    const CodePage* codePage = nullptr;
};

const HtmlTable& htmlTable()
{
    // One table per code page, made when first asked for, kept for the program's life.
    static std::mutex lock;
    static std::map<int, std::unique_ptr<HtmlTable>> tables;
    const CodePage& page = legacyCodePage();
    const std::lock_guard guard(lock);
    std::unique_ptr<HtmlTable>& table = tables[page.number()];
    if (table)
        return *table;
    table = [&] {
        auto made = std::make_unique<HtmlTable>();
        HtmlTable& t = *made;
        t.codePage = &page;
        for (int b = 0; b < 256; ++b) {
            std::string s;
            if (b < 0x20 || b == 0x7F) {
                // Control bytes as their pictures, as the display shows them apart.
                Utf8Of c{};
                putUtf8(c, b == 0x7F ? 0x2421 : 0x2400 + char32_t(b));
                s.assign(c.bytes, c.length);
            } else if (b == '&') {
                s = "&amp;";
            } else if (b == '<') {
                s = "&lt;";
            } else if (b == '>') {
                s = "&gt;";
            } else if (b == '"') {
                s = "&quot;";
            }
            t.utf8[std::size_t(b)] = s;
            if (b >= 0x80) {
                Utf8Of c{};
                putUtf8(c, page.byteChar(static_cast<unsigned char>(b)));
                s.assign(c.bytes, c.length);
            }
            t.legacy[std::size_t(b)] = s;
        }
        return made;
    }();
    return *table;
}

void appendHtml(std::string& out, QByteArrayView bytes, bool utf8, const HtmlTable& tables)
{
    if (!utf8 && !tables.codePage->singleByte()) {
        // Characters of several bytes: made UTF-8 first.
        std::string text;
        tables.codePage->appendUtf8(text, bytes);
        appendHtml(out, QByteArrayView(text.data(), qsizetype(text.size())), true, tables);
        return;
    }
    const auto& table = utf8 ? tables.utf8 : tables.legacy;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        const char* q = nextSpecial(p, end, !utf8, table);
        out.append(p, std::size_t(q - p));
        if (q == end)
            break;
        out += table[static_cast<unsigned char>(*q)];
        p = q + 1;
    }
}

QString spanClasses(int style)
{
    const int a = attributeOf(style);
    QString classes = QLatin1Char('f') + QString::number(a & 15) + QStringLiteral(" k") +
                      QString::number((a >> 4) & 15);
    if (a & attr::Bold)
        classes += QStringLiteral(" b");
    if (a & attr::Italic)
        classes += QStringLiteral(" i");
    if (a & attr::Underline)
        classes += QStringLiteral(" u");
    if (a & attr::StrikeOut)
        classes += QStringLiteral(" s");
    return classes;
}

QString htmlStyleSheet(bool dark)
{
    const ColourScheme scheme = colourScheme(dark);
    // The text's own colour: colour 1, as every line starts.
    QString css =
        QStringLiteral(
            "body { background-color: %1; color: %2; margin: 5px;"
            " font-family: \"Quvix\", monospace; font-size: 9pt; }\n"
            "div { white-space: pre-wrap; overflow-wrap: anywhere; min-height: 1.2em; }\n")
            .arg(hex(scheme.display), hex(dark ? scheme.foreground[1] : 0x000000));
    for (int i = 0; i < 16; ++i)
        css += QStringLiteral(".f%1 { color: %2; }\n")
                   .arg(i)
                   .arg(hex(scheme.foreground[std::size_t(i)]));
    for (int i = 0; i < 16; ++i)
        css += QStringLiteral(".k%1 { background-color: %2; }\n")
                   .arg(i)
                   .arg(hex(scheme.background[std::size_t(i)]));
    css +=
        QStringLiteral(".b { font-weight: bold; }\n.i { font-style: italic; }\n"
                       ".u { text-decoration: underline; }\n.s { text-decoration: line-through; }\n"
                       ".u.s { text-decoration: underline line-through; }\n");
    if (dark)
        css += QStringLiteral("a { color: inherit; }\n");
    return css;
}

PageWriter::PageWriter(const ExportOptions& options)
    : html_(options.format == ExportFormat::Html), modes_{options.formatted, options.stamps}
{
}

void PageWriter::render(Job& job)
{
    out_ = &job.out;
    length_ = 0;
    if (html_)
        job.out.clear();
    started_ = job.started;
    const LogEntry* const begin = job.entries.data();
    const LogEntry* const end = begin + job.entries.size();
    for (const LogEntry* i = begin; i != end;) {
        const LogEntry* j = i + 1;
        while (j != end && !j->unitStart)
            ++j;
        const char* bytes = job.bytes + (i->start - begin->start);
        if (!html_) {
            // Text: every unit up to the next piece (or lines left out) at once.
            while (j != end && j->kind != LogEntry::Kind::Piece && j->start == (j - 1)->next())
                ++j;
            textRun(i, j, bytes);
            i = j;
            continue;
        }
        const QByteArrayView unitBytes(bytes, (j - 1)->end - i->start);
        unit_.render(unitBytes, i->kind == LogEntry::Kind::LogLine, i->attrStamped, i->attrCut,
                     modes_, j - i > 1);
        htmlUnit(unit_, i->kind == LogEntry::Kind::Piece);
        i = j;
    }
    job.length = html_ ? job.out.size() : length_;
    out_ = nullptr;
}

// Text: a run of units (entries [first, last): the first starts a unit, none after
// it is a piece) made into its shown text at once, right into the output; a unit
// that is no valid UTF-8 is in the legacy code page and is converted.
void PageWriter::textRun(const LogEntry* first, const LogEntry* last, const char* bytes)
{
    // The text goes to the output's first length_ bytes; its size only grows, so
    // that its room is not filled anew for every job.
    std::string& out = *out_;
    lineBreak(first->kind == LogEntry::Kind::Piece);
    const QByteArrayView run(bytes, (last - 1)->end - first->start);
    const std::size_t at = length_;
    roomFor(std::size_t(run.size() + ShownTextSlack));
    char* const written = out.data() + at;
    const char* const writtenEnd =
        writeShownLines(written, run, first->kind == LogEntry::Kind::LogLine, modes_);
    const std::size_t length = std::size_t(writtenEnd - written);
    const char* bad = firstInvalidUtf8(written, writtenEnd);
    if (bad == writtenEnd) {
        length_ = at + length;
        return;
    }
    // Some unit is in the legacy code page: the shown text goes aside and comes back converted.
    if (length > shownRoom_) {
        shown_ = std::make_unique_for_overwrite<char[]>(length);
        shownRoom_ = length;
    }
    char* const s = shown_.get();
    std::memcpy(s, written, length);
    bad = s + (bad - written);
    out.resize(at);
    const char* const end = s + length;
    const char* done = s;      // written up to here
    const char* lineStart = s; // the start of entry `line`'s text
    const LogEntry* line = first;
    for (;;) {
        // Units are valid UTF-8 up to the first that is not: that one, from its
        // first line to its last, is in the legacy code page.
        line += countByte(lineStart, bad, '\n');
        lineStart = lineStartOf(lineStart, bad);
        const char* unitStart = lineStart;
        for (const LogEntry* e = line; !e->unitStart; --e)
            unitStart = previousLineStart(s, unitStart);
        const char* unitEnd = lineStart;
        for (const LogEntry* e = line;;) {
            unitEnd = nextLineEnd(unitEnd, end);
            if (++e == last || e->unitStart || unitEnd == end) {
                line = e;
                break;
            }
            ++unitEnd;
        }
        out.append(done, std::size_t(unitStart - done));
        appendAsUtf8(out, QByteArrayView(unitStart, unitEnd - unitStart), false);
        done = unitEnd;
        lineStart = unitEnd < end ? unitEnd + 1 : end;
        bad = firstInvalidUtf8(unitEnd, end);
        if (bad == end)
            break;
    }
    out.append(done, std::size_t(end - done));
    length_ = out.size();
}

// Text: room for size more bytes after the first length_.
void PageWriter::roomFor(std::size_t size)
{
    std::string& out = *out_;
    if (out.size() < length_ + size)
        out.resize(std::max(length_ + size, 2 * out.size()));
}

void PageWriter::htmlUnit(const RenderedUnit& unit, bool goesOn)
{
    std::string& out = *out_;
    const auto& openings = spanOpenings();
    for (qsizetype k = 0; k < unit.lineCount(); ++k) {
        lineBreak(k == 0 && goesOn);
        const QByteArrayView bytes = unit.lineBytes(k);
        const auto runs = unit.lineRuns(k);
        if (mayHoldLink(bytes)) {
            linkedLine(bytes, runs, unit.lineUtf8(k));
            continue;
        }
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const qsizetype from = runs[r].offset;
            const qsizetype to = r + 1 < runs.size() ? runs[r + 1].offset : bytes.size();
            if (to <= from)
                continue;
            out += openings[std::size_t(attributeOf(runs[r].style))];
            appendHtml(out, bytes.sliced(from, to - from), unit.lineUtf8(k), tables_);
            out += "</span>";
        }
    }
}

// A display line with links: the runs cut at the links' ends, each link an anchor
// around the spans it covers. A link whose URL does not check out stays text.
void PageWriter::linkedLine(QByteArrayView bytes, std::span<const StyledRun> runs, bool utf8)
{
    std::string& out = *out_;
    const auto& openings = spanOpenings();
    links_.clear();
    for (const LinkSpan& link : findLinks(bytes, utf8)) {
        QByteArray href = linkHref(bytes.sliced(link.begin, link.end - link.begin), utf8);
        if (!href.isEmpty())
            links_.push_back({link, std::move(href)});
    }
    std::size_t l = 0;
    bool inLink = false;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const qsizetype runEnd = r + 1 < runs.size() ? runs[r + 1].offset : bytes.size();
        qsizetype from = runs[r].offset;
        while (from < runEnd) {
            qsizetype to = runEnd;
            if (l < links_.size()) {
                const LinkSpan& span = links_[l].span;
                if (!inLink && from == span.begin) {
                    out += "<a href=\"";
                    appendHtml(out, QByteArrayView(links_[l].href), true, tables_);
                    out += "\" rel=\"noopener noreferrer nofollow\">";
                    inLink = true;
                }
                to = std::min(to, inLink ? span.end : span.begin);
            }
            out += openings[std::size_t(attributeOf(runs[r].style))];
            appendHtml(out, bytes.sliced(from, to - from), utf8, tables_);
            out += "</span>";
            if (inLink && to == links_[l].span.end) {
                out += "</a>";
                inLink = false;
                ++l;
            }
            from = to;
        }
    }
}

// A new display line begins, unless a piece goes on with the one under way.
void PageWriter::lineBreak(bool goesOn)
{
    if (goesOn && started_)
        return;
    std::string& out = *out_;
    if (html_) {
        if (started_)
            out += "</div>\n";
        out += "<div>";
    } else if (started_) {
        roomFor(1);
        out[length_++] = '\n';
    }
    started_ = true;
}

} // namespace quvix
