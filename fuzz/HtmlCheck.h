#pragma once

// A small, strict reader of the HTML page the log export writes, for the fuzz target to
// check every page against: valid UTF-8; only the elements the exporter writes, each
// in its place (html > head > meta, title, style; html > body > div > span) and closed
// in order; no attributes but meta's charset and span's classes; in text, no raw "<",
// ">" or '"', "&" only as the start of &amp; &lt; &gt; &quot;, and no control bytes
// (the exporter draws them as pictures). It hands back what the page shows: per div,
// its spans' classes and texts, the entities read.

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct HtmlSpan
{
    std::string classes;
    std::string text; // UTF-8, entities read
};

struct HtmlPage
{
    std::string title;
    std::vector<std::vector<HtmlSpan>> lines; // one per div
};

// Reads a page; the empty text when it is well formed, else what is wrong, and where.
std::string readHtmlPage(std::string_view html, HtmlPage& page);

// True for bytes that are valid UTF-8: no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool isValidUtf8(std::string_view bytes);

} // namespace fuzz
