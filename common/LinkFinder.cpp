#include "LinkFinder.h"

#include "TextDecoding.h"

#include <array>
#include <cstring>
#include <string_view>

namespace quvix {

namespace {

constexpr std::array<std::string_view, 4> Starts{"http://", "https://", "ftp://", "www."};

char lower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The length of the allowed start at p (letter case aside), or 0.
qsizetype startAt(const char* p, const char* end) noexcept
{
    for (std::string_view start : Starts) {
        if (end - p < qsizetype(start.size()))
            continue;
        bool same = true;
        for (std::size_t i = 0; i < start.size() && same; ++i)
            same = lower(p[i]) == start[i];
        if (same)
            return qsizetype(start.size());
    }
    return 0;
}

bool isAsciiWordByte(unsigned char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isWordByte(unsigned char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Bytes that end an address: controls, space, and the characters a URL never holds
// unescaped and people put around one.
bool endsAddress(unsigned char c) noexcept
{
    return c <= ' ' || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
           c == '}' || c == '|' || c == '\\' || c == '^';
}

// The length of a space above ASCII starting at p, or 0: in UTF-8 the no-break and the
// typographic spaces, in the legacy code page the no-break and ideographic spaces, and
// the quotes and ellipsis (no address holds them raw).
qsizetype wideBreakAt(const unsigned char* p, const unsigned char* end, bool utf8) noexcept
{
    if (!utf8) {
        // The same characters in the legacy code page.
        const DecodedChar c = legacyCodePage().decodeChar(p, end);
        const bool breaks = c.cp == 0xA0 || c.cp == 0x2026 || (c.cp >= 0x2018 && c.cp <= 0x201D) ||
                            c.cp == 0xAB || c.cp == 0xBB || c.cp == 0x3000;
        return breaks ? c.length : 0;
    }
    if (end - p >= 2 && p[0] == 0xC2 && (p[1] == 0xA0 || p[1] == 0xAB || p[1] == 0xBB))
        return 2;
    if (end - p >= 3 && p[0] == 0xE2 && p[1] == 0x80 &&
        ((p[2] >= 0x80 && p[2] <= 0x8B) || (p[2] >= 0x98 && p[2] <= 0x9F) || p[2] == 0xA6 ||
         p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF))
        return 3;
    if (end - p >= 3 && p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80)
        return 3;
    return 0;
}

bool isTrailingPunctuation(char c) noexcept
{
    switch (c) {
    case '.':
    case ',':
    case '!':
    case '?':
    case ':':
    case ';':
    case '\'':
    case '"':
    case '>':
        return true;
    default:
        return false;
    }
}

// Cuts sentence punctuation off the end of [begin, end), and a closing bracket whose
// opening one is not in the link.
qsizetype trimEnd(const char* begin, qsizetype length) noexcept
{
    while (length > 0) {
        const char c = begin[length - 1];
        if (isTrailingPunctuation(c)) {
            --length;
            continue;
        }
        if (c == ')' || c == ']') {
            const char open = c == ')' ? '(' : '[';
            qsizetype balance = 0;
            for (qsizetype i = 0; i < length; ++i)
                balance += begin[i] == open ? 1 : begin[i] == c ? -1 : 0;
            if (balance < 0) {
                --length;
                continue;
            }
        }
        break;
    }
    return length;
}

} // namespace

bool mayHoldLink(QByteArrayView line) noexcept
{
    // Every allowed start holds "://" or "ww." (letter case aside).
    const std::string_view text(line.data(), std::size_t(line.size()));
    if (text.find("://") != std::string_view::npos)
        return true;
    for (std::size_t dot = text.find('.', 2); dot != std::string_view::npos;
         dot = text.find('.', dot + 1)) {
        if (lower(text[dot - 1]) == 'w' && lower(text[dot - 2]) == 'w')
            return true;
    }
    return false;
}

std::vector<LinkSpan> findLinks(QByteArrayView line, bool utf8)
{
    std::vector<LinkSpan> links;
    const char* const data = line.data();
    const auto* const bytes = reinterpret_cast<const unsigned char*>(data);
    const qsizetype size = line.size();
    // Every start holds a ':' ("scheme://") or a '.' ("www."): only those bytes are
    // looked at, found with memchr, and the start is read back from them.
    const auto next = [&](char c, qsizetype from) {
        const void* at =
            from < size ? std::memchr(data + from, c, std::size_t(size - from)) : nullptr;
        return at ? qsizetype(static_cast<const char*>(at) - data) : size;
    };
    qsizetype colon = next(':', 0);
    qsizetype dot = next('.', 0);
    qsizetype done = 0; // bytes before this are looked at
    while (colon < size || dot < size) {
        const bool atColon = colon < dot;
        const qsizetype k = atColon ? colon : dot;
        if (atColon)
            colon = next(':', k + 1);
        else
            dot = next('.', k + 1);
        qsizetype i = -1;
        if (atColon) {
            for (const qsizetype back : {5, 4, 3}) {
                if (k >= back && k + 2 < size && data[k + 1] == '/' && data[k + 2] == '/' &&
                    startAt(data + k - back, data + size) == back + 3) {
                    i = k - back;
                    break;
                }
            }
        } else if (k >= 3 && startAt(data + k - 3, data + size) == 4) {
            i = k - 3;
        }
        // A link starts a word ("xhttp://" or "awww." is no link), after the last link.
        if (i < done || (i > 0 && isAsciiWordByte(bytes[i - 1])))
            continue;
        const qsizetype start = startAt(data + i, data + size);
        qsizetype end = i + start;
        while (end < size && !endsAddress(bytes[end])) {
            if (bytes[end] >= 0x80 && wideBreakAt(bytes + end, bytes + size, utf8) > 0)
                break;
            // A character of two bytes whole: its second may look like ASCII.
            end += bytes[end] >= 0x80 && !utf8
                       ? legacyCodePage().decodeChar(bytes + end, bytes + size).length
                       : 1;
        }
        const qsizetype length = trimEnd(data + i, end - i);
        // Something must follow the start ("http://" alone, "www." alone are text).
        if (length > start && isWordByte(bytes[i + start]))
            links.push_back({i, i + length});
        done = end;
        if (colon < end)
            colon = next(':', end);
        if (dot < end)
            dot = next('.', end);
    }
    return links;
}

QString linkAddress(QByteArrayView linkText, bool utf8)
{
    const qsizetype start = startAt(linkText.data(), linkText.data() + linkText.size());
    if (start == 0 || linkText.size() <= start)
        return {};
    QString address = decodeAnsiText(linkText, utf8);
    if (lower(linkText[0]) == 'w')
        address.prepend(QStringLiteral("http://"));
    return address;
}

QUrl linkUrl(QByteArrayView linkText, bool utf8)
{
    const QString address = linkAddress(linkText, utf8);
    if (address.isEmpty())
        return {};
    QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
         scheme != QLatin1String("ftp")))
        return {};
    return url;
}

namespace {

bool isHex(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The href of a link whose text needs no parsing to be a URL, or empty: a host of
// lower-case letters, digits, dots and dashes (a port perhaps), then only characters a
// URL holds as they are, and '%' only before two hex digits. Anything else goes through
// QUrl.
QByteArray plainHref(QByteArrayView text)
{
    const qsizetype start = startAt(text.data(), text.data() + text.size());
    const bool www = lower(text[0]) == 'w';
    qsizetype i = www ? 0 : start;
    const qsizetype hostStart = i;
    while (i < text.size() && text[i] != '/' && text[i] != '?' && text[i] != '#') {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':'))
            return {};
        ++i;
    }
    if (i == hostStart || text[hostStart] == '.' || text[hostStart] == '-' ||
        text[hostStart] == ':')
        return {};
    const qsizetype colon = text.sliced(hostStart, i - hostStart).indexOf(':');
    if (colon >= 0) {
        for (qsizetype k = hostStart + colon + 1; k < i; ++k) {
            if (text[k] < '0' || text[k] > '9')
                return {};
        }
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            continue;
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return {};
            continue;
        }
        if (std::string_view("-._~:/?#@!$&'()*+,;=").find(c) == std::string_view::npos)
            return {};
    }
    QByteArray href;
    href.reserve(text.size() + 7);
    if (www)
        href += "http://";
    for (qsizetype k = 0; k < start; ++k)
        href += lower(text[k]);
    href += QByteArray::fromRawData(text.data() + start, text.size() - start);
    return href;
}

} // namespace

QByteArray linkHref(QByteArrayView linkText, bool utf8)
{
    const qsizetype start = startAt(linkText.data(), linkText.data() + linkText.size());
    if (start == 0 || linkText.size() <= start)
        return {};
    QByteArray href = plainHref(linkText);
    if (!href.isEmpty())
        return href;
    const QUrl url = linkUrl(linkText, utf8);
    return url.isValid() ? url.toEncoded() : QByteArray();
}

} // namespace quvix
