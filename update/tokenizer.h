#pragma once

// TStringTokenizer cuts an 8-bit text at every occurrence of a delimiter string and
// hands the pieces (tokens) out by index. The tokens are kept in a clist list in text
// order; the tokenizer owns the nodes and their texts, Token() hands out copies.
// Ending the tokenizer (its destructor) releases every node.

#include "clist.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <memory>

struct TokenNode : ListNode
{
    // Zero-terminated copy of the token; a NUL inside the token ends the copy.
    // Null in the sentinel, which reads as the empty text.
    std::unique_ptr<char[]> TokenText;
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
    // Appends one node per token to sentinel. Called once by the constructor, where
    // C++ dispatches to this class's own version.
    virtual void Split(ListNode* sentinel, const QByteArray& text, bool skipEmpty);

private:
    const TokenNode* nodeAt(std::int32_t index) const;

    TokenNode Tokens_;
    std::int32_t Count_ = 0;
    QByteArray Delimiter_;

    // Last node handed out by nodeAt, and its index (-1: none yet).
    mutable const TokenNode* cursorNode_ = nullptr;
    mutable std::int32_t cursorIndex_ = -1;
};
