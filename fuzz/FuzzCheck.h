#pragma once

// What the fuzz targets share: a check that stops the run with a message (libFuzzer
// then keeps the input as a crash), and the token list's rule written out plainly.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

// The token list's cut, literally: a delimiter appended to the text, then the text
// before each first occurrence taken off the front with it, until none is left. Empty
// tokens are dropped when skipEmpty is set (before the NUL cut, as the list does), and a
// token ends at its first NUL. An empty delimiter gives no tokens.
inline std::vector<std::string> literalSplit(std::string_view text, std::string_view delimiter,
                                             bool skipEmpty)
{
    std::vector<std::string> tokens;
    if (delimiter.empty())
        return tokens;
    std::string working(text);
    working += delimiter;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t found = working.find(delimiter, pos);
        if (found == std::string::npos)
            break;
        std::string token = working.substr(pos, found - pos);
        pos = found + delimiter.size();
        if (token.empty() && skipEmpty)
            continue;
        const std::size_t nul = token.find('\0');
        if (nul != std::string::npos)
            token.resize(nul);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

} // namespace fuzz

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzz::fail(__FILE__, __LINE__, #condition);                                          \
    } while (false)
