#pragma once

// TStringTokenizer cuts an 8-bit text at every occurrence of a delimiter string and
// hands the pieces (tokens) out by index. The tokens are kept in a clist list in text
// order. A token is a place in the text, not a copy: the tokenizer keeps a reference to
// the text (so a QByteArray that owns its bytes stays alive with it; a raw-data one must
// outlive it), and its nodes, 24 bytes each, come from a few large blocks it owns. The
// text must be shorter than 4 GiB (std::length_error otherwise). Token() hands out
// copies.

#include "LinkedList.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <memory>
#include <vector>

namespace quvix {

struct TokenNode : ListNode
{
    // The token, up to the first NUL inside it: Length bytes from Offset of the
    // tokenizer's text. Empty in the sentinel.
    std::uint32_t Offset = 0;
    std::uint32_t Length = 0;
};

class TStringTokenizer
{
public:
    // Splits text at every delimiter; with skipEmpty set, empty tokens are dropped.
    // An empty delimiter never matches and gives no tokens at all.
    TStringTokenizer(const QByteArray& text, bool skipEmpty, const QByteArray& delimiter);
    virtual ~TStringTokenizer();
    TStringTokenizer(const TStringTokenizer&) = delete;
    TStringTokenizer& operator=(const TStringTokenizer&) = delete;

    std::int32_t Count() const { return Count_; }
    const QByteArray& Delimiter() const { return Delimiter_; }

    // A negative index counts from the end (-1 is the last token); an index at or past
    // the end gives the empty text, one still negative gives the first token.
    // Reading the tokens in order costs constant time per token: the last position
    // read is remembered, so a forward step never walks from the start again.
    QByteArray Token(std::int32_t index) const;
    // The same text as Token(index), without the copy; valid while the tokenizer lives.
    QByteArrayView TokenView(std::int32_t index) const;

protected:
    // Appends one node per token of text to sentinel. Called once by the constructor,
    // where C++ dispatches to this class's own version.
    virtual void Split(ListNode* sentinel, const QByteArray& text, bool skipEmpty);
    // A new node for a token of the tokenizer's text (cut at a NUL), owned by the
    // tokenizer.
    TokenNode* NewNode(QByteArrayView token);

private:
    const TokenNode* nodeAt(std::int32_t index) const;

    TokenNode Tokens_;
    std::int32_t Count_ = 0;
    QByteArray Delimiter_;
    QByteArray Text_;         // the text the tokens view
    bool textHasNul_ = false; // else no token needs looking through for one

    // Each block is twice the last, up to a limit: few blocks for many tokens.
    static constexpr std::size_t kFirstBlockNodes = 1024;
    static constexpr std::size_t kMaxBlockNodes = 256 * 1024;
    std::vector<std::unique_ptr<TokenNode[]>> blocks_;
    std::size_t lastBlockNodes_ = 0;
    std::size_t usedInLastBlock_ = 0;

    // Last node handed out by nodeAt, and its index (-1: none yet).
    mutable const TokenNode* cursorNode_ = nullptr;
    mutable std::int32_t cursorIndex_ = -1;
};

} // namespace quvix
