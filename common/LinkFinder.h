#pragma once

// Finding web addresses in a display line's shown text (the codes already out, as the
// find bar sees it). Only http://, https://, ftp:// and www. addresses are links; any
// other scheme stays text whatever it says, so a log line can never make the viewer or
// an export open a file or run a script. A link never crosses a display line: the
// caller hands over one line at a time.

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <vector>

namespace quvix {

// A link within a line: its bytes [begin, end).
struct LinkSpan
{
    qsizetype begin;
    qsizetype end;
    friend bool operator==(const LinkSpan&, const LinkSpan&) = default;
};

// The links in one display line. utf8 says how its bytes are shown (else in the legacy code page):
// characters above ASCII may be part of an address, but no space of either encoding.
// Sentence punctuation at the end ('.', ',', '!', '?', ':', ';', quotes, '>', and ')'
// or ']' without its opening one) is left out.
std::vector<LinkSpan> findLinks(QByteArrayView line, bool utf8);

// True when the line may hold a link; a cheap test before findLinks.
bool mayHoldLink(QByteArrayView line) noexcept;

// The address a link opens: the link's text decoded, with "http://" before a www.
// address. Empty when the text is no link of an allowed scheme.
QString linkAddress(QByteArrayView linkText, bool utf8);

// The URL a link opens, parsed and checked: invalid (and so never opened or written)
// unless its scheme is http, https or ftp and it names a host.
QUrl linkUrl(QByteArrayView linkText, bool utf8);

// linkUrl(...).toEncoded(), empty when invalid: the address as a page's href takes it
// (ASCII, percent-encoded). A plain ASCII address is made without parsing a URL, as
// exports write many.
QByteArray linkHref(QByteArrayView linkText, bool utf8);

} // namespace quvix
