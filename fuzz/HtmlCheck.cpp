/*
 * Reads a page in one pass from front to back, with a stack of the names of the open elements as
 * its only state besides the position. The stack's top decides what may come next: it says which
 * tags fit there, and whether text is taken into the page or must be blank. Tags fill the page as
 * they open, and text goes to the newest span or the title. The first thing out of place ends the
 * read with a message, so after a failure the page holds just what came before it.
 */
#include "HtmlCheck.h"

#include <cstdint>

namespace fuzz {

namespace {

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}

// "0" to "15", without leading zeros.
bool isColourNumber(std::string_view n)
{
    if (n.size() == 1)
        return n[0] >= '0' && n[0] <= '9';
    // The leading 1 is required, so "07" fails as well as "16".
    return n.size() == 2 && n[0] == '1' && n[1] >= '0' && n[1] <= '5';
}

// "f<colour> k<colour>", then any of " b", " i", " u", " s" in that order.
bool isSpanClasses(std::string_view classes)
{
    const std::size_t blank = classes.find(' ');
    // The test for 'f' comes before blank is used as a length: a blank at the very start would
    // make blank - 1 wrap around, but then the first character is no 'f'.
    if (blank == std::string_view::npos || classes.size() < 4 || classes[0] != 'f' ||
        !isColourNumber(classes.substr(1, blank - 1)))
        return false;
    std::string_view rest = classes.substr(blank + 1);
    const std::size_t next = rest.find(' ');
    const std::string_view background = rest.substr(0, next);
    if (background.size() < 2 || background[0] != 'k' || !isColourNumber(background.substr(1)))
        return false;
    // What is left keeps its leading blank, so each flag is taken as a pair. For "f1 k0 b u" this
    // is " b u", which the loop empties; " u b" would leave " b" and fail, as b has had its turn.
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
    for (const char flag : {'b', 'i', 'u', 's'}) {
        if (rest.size() >= 2 && rest[0] == ' ' && rest[1] == flag)
            rest.remove_prefix(2);
    }
    return rest.empty();
}

// Text inside title or span: entities read into out.
std::string readText(std::string_view text, std::string& out)
{
    static constexpr std::string_view entities[][2] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}};
    for (std::size_t i = 0; i < text.size();) {
        // Unsigned, or bytes above 0x7F could count as negative and be refused as control bytes
        // below.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '&') {
            bool known = false;
            for (const auto& entity : entities) {
                if (text.substr(i).starts_with(entity[0])) {
                    out += entity[1];
                    // Reading goes on after the entity and never looks at what it gave, so
                    // "&amp;lt;" becomes the text "&lt;" and not "<".
                    i += entity[0].size();
                    known = true;
                    break;
                }
            }
            if (!known)
                return "a raw & in text";
            continue;
        }
        // A '<' can't get here, since the caller cuts the text at the next one.
        if (c == '>' || c == '"')
            return std::string("a raw ") + char(c) + " in text";
        if (c < 0x20 || c == 0x7F)
            return "control byte " + std::to_string(c) + " in text";
        out += char(c);
        ++i;
    }
    return {};
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int more = 0;
        std::uint32_t c = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could start only overlong forms, so leaving them out spares two-byte
        // characters the range check below.
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        // The bytes left include the lead byte, so they must be more than the bytes that follow
        // it.
        if (bytes.size() - i <= std::size_t(more))
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto t = static_cast<unsigned char>(bytes[i + std::size_t(k)]);
            if ((t & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 90 80 goes from 0x02 to 0x90 to 0x2400.
            c = (c << 6) | (t & 0x3F);
        }
        // ED A0 80 comes to 0xD800, a surrogate, and is refused here though each byte alone looks
        // right.
        if ((more == 2 && c < 0x800) || (more == 3 && c < 0x10000) || c > 0x10FFFF ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

std::string readHtmlPage(std::string_view html, HtmlPage& page)
{
    page = {};
    if (!isValidUtf8(html))
        return "not valid UTF-8";
    constexpr std::string_view doctype = "<!DOCTYPE html>";
    if (!html.starts_with(doctype))
        return "no doctype";
    std::vector<std::string> open;
    bool sawHtml = false;
    std::size_t p = doctype.size();
    // Takes p by reference. As p moves on only once a piece is accepted, the message names the
    // start of the text or tag that failed.
    const auto at = [&](const std::string& what) { return what + " at byte " + std::to_string(p); };
    while (p < html.size()) {
        const std::string parent = open.empty() ? std::string() : open.back();
        if (html[p] != '<') {
            std::size_t end = html.find('<', p);
            if (end == std::string_view::npos)
                end = html.size();
            const std::string_view text = html.substr(p, end - p);
            if (parent == "span" || parent == "title") {
                // Both back() calls need an entry: a span opens only inside a div, and each of the
                // two added its own entry on opening.
                std::string& into = parent == "span" ? page.lines.back().back().text : page.title;
                const std::string wrong = readText(text, into);
                if (!wrong.empty())
                    return at(wrong);
            } else if (text.find_first_not_of(" \n") != std::string_view::npos) {
                return at("text outside span and title");
            }
            p = end;
            continue;
        }
        // The first '>' ends the tag even inside quotes, so a value holding one is then reported
        // as not ending.
        const std::size_t close = html.find('>', p);
        if (close == std::string_view::npos)
            return at("a tag that does not close");
        std::string_view tag = html.substr(p + 1, close - p - 1);
        if (tag.starts_with('/')) {
            if (open.empty() || tag.substr(1) != open.back())
                return at("</" + std::string(tag.substr(1)) + "> closes nothing open");
            open.pop_back();
            p = close + 1;
            continue;
        }
        std::size_t nameEnd = 0;
        while (nameEnd < tag.size() && isLower(tag[nameEnd]))
            ++nameEnd;
        const std::string name(tag.substr(0, nameEnd));
        std::string_view rest = tag.substr(nameEnd);
        std::vector<std::pair<std::string, std::string>> attributes;
        while (!rest.empty()) {
            // Starts past the blank that must precede each attribute. For class="f1 k0" after its
            // blank, k stops at 6 and the value runs from 8 to 13.
            std::size_t k = 1;
            while (k < rest.size() && isLower(rest[k]))
                ++k;
            if (rest[0] != ' ' || k == 1 || rest.substr(k, 2) != "=\"")
                return at("a malformed attribute in <" + name + ">");
            const std::size_t valueEnd = rest.find('"', k + 2);
            if (valueEnd == std::string_view::npos)
                return at("an attribute value that does not end");
            const std::string_view value = rest.substr(k + 2, valueEnd - k - 2);
            if (value.find_first_of("<&") != std::string_view::npos)
                return at("markup in an attribute value");
            attributes.emplace_back(std::string(rest.substr(1, k - 1)), std::string(value));
            rest.remove_prefix(valueEnd + 1);
        }
        const auto onlyAttribute = [&](const char* attribute) {
            return attributes.size() == 1 && attributes[0].first == attribute;
        };
        bool push = true;
        if (name == "html" && open.empty() && !sawHtml && attributes.empty()) {
            sawHtml = true;
        } else if ((name == "head" || name == "body") && parent == "html" && attributes.empty()) {
        } else if (name == "meta" && parent == "head" && onlyAttribute("charset") &&
                   attributes[0].second == "utf-8") {
            // meta has no end tag; left on the stack, it would make the head's end tag fail.
            push = false;
        } else if (name == "title" && parent == "head" && attributes.empty()) {
        } else if (name == "style" && parent == "head" && attributes.empty()) {
            // The style sheet: text up to its end tag, with no markup in it.
            const std::size_t end = html.find("</style>", close + 1);
            if (end == std::string_view::npos)
                return at("a style sheet that does not end");
            if (html.substr(close + 1, end - close - 1).find_first_of("<&") !=
                std::string_view::npos)
                return at("markup in the style sheet");
            // Steps over the 8 characters of the end tag too, because style was never put on the
            // stack for it to close.
            p = end + 8;
            continue;
        } else if (name == "div" && parent == "body" && attributes.empty()) {
            // Added before any span is seen, so an empty div still counts as a line.
            page.lines.emplace_back();
        } else if (name == "span" && parent == "div" && onlyAttribute("class") &&
                   isSpanClasses(attributes[0].second)) {
            page.lines.back().push_back(HtmlSpan{attributes[0].second, {}});
        } else {
            return at("<" + std::string(tag) + "> where it does not belong");
        }
        if (push)
            open.push_back(name);
        p = close + 1;
    }
    if (!open.empty())
        return "<" + open.back() + "> is not closed";
    // Reached by a page with nothing but blanks after the doctype, which leaves the stack empty.
    if (!sawHtml)
        return "no html element";
    return {};
}

} // namespace fuzz
