/*
 * Checks how a byte string is split into tokens and how a circular list with a sentinel node is
 * linked and unlinked. The tokenizer is run over a table of texts and read forwards, backwards and
 * by out-of-range indices; a longer text is then read in a jumping order, because the tokenizer
 * remembers its last position and that must not alter a result. The list test works on nodes on
 * the stack and looks at their links directly.
 */
#include "LinkedList.h"
#include "StringTokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

using namespace quvix;

namespace {

// With a negative size the text ends at its first NUL. Cases with a NUL inside must give the size,
// as in bytes("ab\0cd|ef", 8).
QByteArray bytes(const char* text, qsizetype size = -1)
{
    return size < 0 ? QByteArray(text) : QByteArray(text, size);
}

// One text with its delimiter and the tokens expected from it. Reads outside 0..Count-1 that are
// worth checking go into at, since tokens can only describe the valid indices.
struct TokenCase
{
    const char* name;
    QByteArray text;
    bool skipEmpty;
    QByteArray delimiter;
    std::vector<QByteArray> tokens;                      // in order, indices 0..Count-1
    std::vector<std::pair<std::int32_t, QByteArray>> at; // further index reads
};

} // namespace

TEST(TokenList, CasesTable)
{
    // Worth knowing before a change: the delimiter matches only as a whole, so a lone CR or LF
    // stays in the token; a delimiter cut short by the end of the text still ends the token ("xa"
    // with "aa" gives "x"); and a token stops at its first NUL. Negative indices count from the
    // end and stop at the first token (-4 of three gives "a"), while too large ones give an empty
    // token. An empty delimiter gives no tokens at all.
    const std::vector<TokenCase> cases = {
        {"three fields", "a|b|c", false, "|", {"a", "b", "c"}, {}},
        {"empty kept", "a||b", false, "|", {"a", "", "b"}, {}},
        {"empty skipped", "a||b", true, "|", {"a", "b"}, {}},
        {"trailing delimiter", "a|", false, "|", {"a", ""}, {}},
        {"empty text kept", "", false, "|", {""}, {}},
        {"empty text skipped", "", true, "|", {}, {{0, ""}, {-1, ""}}},
        {"lone CR and LF stay", "x\ry\nz", false, "\r\n", {"x\ry\nz"}, {}},
        {"CR LF splits", "x\r\ny", false, "\r\n", {"x", "y"}, {}},
        {"CR before CR LF", "x\r\r\ny", false, "\r\n", {"x\r", "y"}, {}},
        {"whole-string delimiter", "a-b--c", false, "--", {"a-b", "c"}, {}},
        {"delimiter across the end", "xa", false, "aa", {"x"}, {}},
        {"NUL ends a token's copy", bytes("ab\0cd|ef", 8), false, "|", {"ab", "ef"}, {}},
        {"NUL first", bytes("\0x|y", 4), false, "|", {"", "y"}, {}},
        {"8-bit bytes", "\xff\x80|\xe9", false, "|", {"\xff\x80", "\xe9"}, {}},
        {"index rules",
         "a|b|c",
         false,
         "|",
         {"a", "b", "c"},
         {{-1, "c"}, {-3, "a"}, {-4, "a"}, {3, ""}, {100, ""}, {INT32_MIN, "a"}, {INT32_MAX, ""}}},
        {"empty delimiter", "a|b", false, "", {}, {{0, ""}, {1, ""}, {-1, ""}, {-2, ""}}},
        {"empty delimiter, empty text", "", false, "", {}, {{0, ""}}},
    };

    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TStringTokenizer tokenizer(c.text, c.skipEmpty, c.delimiter);
        EXPECT_EQ(tokenizer.Delimiter(), c.delimiter);
        ASSERT_EQ(tokenizer.Count(), static_cast<std::int32_t>(c.tokens.size()));
        for (size_t i = 0; i < c.tokens.size(); ++i)
            EXPECT_EQ(tokenizer.Token(static_cast<std::int32_t>(i)), c.tokens[i]) << "index " << i;
        // Backwards too, without copies: the remembered position changes no result.
        for (size_t i = c.tokens.size(); i-- > 0;) {
            EXPECT_EQ(tokenizer.TokenView(static_cast<std::int32_t>(i)).toByteArray(), c.tokens[i])
                << "index " << i;
        }
        for (const auto& [index, expected] : c.at) {
            EXPECT_EQ(tokenizer.Token(index), expected) << "index " << index;
            EXPECT_EQ(tokenizer.TokenView(index).toByteArray(), expected) << "index " << index;
        }
        // front() and back() need at least one token.
        if (!c.tokens.empty()) {
            EXPECT_EQ(tokenizer.Token(tokenizer.Count()), QByteArray());
            EXPECT_EQ(tokenizer.Token(-tokenizer.Count()), c.tokens.front());
            EXPECT_EQ(tokenizer.Token(-tokenizer.Count() - 1), c.tokens.front());
            EXPECT_EQ(tokenizer.Token(-1), c.tokens.back());
        }
    }
}

TEST(TokenList, ListOperations)
{
    ListNode sentinel;
    ListInit(&sentinel);
    EXPECT_TRUE(ListIsEmpty(&sentinel));
    EXPECT_EQ(ListCount(&sentinel), 0);
    // With no nodes the sentinel's successor is the sentinel itself, so callers must compare with
    // it before using the result as an item.
    EXPECT_EQ(ListItemAt(&sentinel, 0), &sentinel);

    ListNode a, b, c;
    ListAppend(&sentinel, &a);
    ListAppend(&sentinel, &b);
    ListAppend(&sentinel, &c);
    EXPECT_FALSE(ListIsEmpty(&sentinel));
    EXPECT_EQ(ListCount(&sentinel), 3);
    // A negative index isn't counted from the end as in the tokenizer; it gives the first node.
    EXPECT_EQ(ListItemAt(&sentinel, -5), &a);
    EXPECT_EQ(ListItemAt(&sentinel, 0), &a);
    EXPECT_EQ(ListItemAt(&sentinel, 2), &c);
    EXPECT_EQ(ListItemAt(&sentinel, 3), &sentinel); // no upper check
    EXPECT_EQ(sentinel.Prev, &c);
    EXPECT_EQ(a.Prev, &sentinel);

    // Unlinking joins the neighbours and leaves the node's own links alone.
    ListUnlink(&b);
    EXPECT_EQ(a.Next, &c);
    EXPECT_EQ(c.Prev, &a);
    EXPECT_EQ(b.Prev, &a);
    EXPECT_EQ(b.Next, &c);
    EXPECT_EQ(ListCount(&sentinel), 2);

    // The guard address is never touched.
    ListUnlink(reinterpret_cast<ListNode*>(std::uintptr_t{0x0BADF00D}));
    EXPECT_EQ(ListCount(&sentinel), 2);

    ListUnlink(&a);
    ListUnlink(&c);
    EXPECT_TRUE(ListIsEmpty(&sentinel));
}

TEST(TokenList, OrderedReadsAgreeWithAnyOrder)
{
    // Each number is ended by a delimiter, the last one too, so an empty token follows it: 200
    // numbers make 201 tokens.
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text.append(QByteArray::number(i)).append("\r\n");
    const TStringTokenizer tokenizer(text, false, "\r\n");
    ASSERT_EQ(tokenizer.Count(), 201);
    // Jumps forward, back, to the end and past it, then forward again.
    const std::vector<std::int32_t> order = {5,   6, 7,  3,  150, 200,  201,
                                             199, 0, -1, 10, 11,  -201, 12};
    for (const std::int32_t i : order) {
        // Brings a negative index to its place from the front: -1 becomes 200, the empty last
        // token, and -201 becomes 0. Index 201 is past the end and reads as empty too.
        const std::int32_t k = i < 0 ? i + 201 : i;
        const QByteArray expected = (k < 0)      ? QByteArray("0")
                                    : (k >= 200) ? QByteArray()
                                                 : QByteArray::number(k);
        EXPECT_EQ(tokenizer.Token(i), expected) << "index " << i;
    }
}
