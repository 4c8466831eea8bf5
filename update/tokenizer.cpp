#include "tokenizer.h"

#include <cstring>

TStringTokenizer::TStringTokenizer(const QByteArray& text, bool skipEmpty,
                                   const QByteArray& delimiter)
{
    ListInit(&Tokens_);
    Delimiter_ = delimiter;
    Split(&Tokens_, text, skipEmpty);
    Count_ = ListCount(&Tokens_);
}

TStringTokenizer::~TStringTokenizer()
{
    while (!ListIsEmpty(&Tokens_)) {
        auto* node = static_cast<TokenNode*>(ListItemAt(&Tokens_, 0));
        ListUnlink(node);
        delete node;
    }
}

void TStringTokenizer::Split(ListNode* sentinel, const QByteArray& text, bool skipEmpty)
{
    if (Delimiter_.isEmpty())
        return;
    // The working text always ends with a delimiter, so the last piece is a token too.
    // (Matching against text + delimiter, not text alone, matters when the delimiter
    // could straddle the join.)
    QByteArray working;
    working.reserve(text.size() + Delimiter_.size());
    working.append(text).append(Delimiter_);
    const char* data = working.constData();
    qsizetype start = 0;
    for (;;) {
        const qsizetype found = working.indexOf(Delimiter_, start);
        if (found < 0)
            break;
        const qsizetype length = found - start;
        if (length > 0 || !skipEmpty) {
            const void* nul = std::memchr(data + start, '\0', static_cast<size_t>(length));
            const auto copied = nul ? static_cast<const char*>(nul) - (data + start) : length;
            auto* node = new TokenNode;
            node->TokenText = std::make_unique<char[]>(static_cast<size_t>(copied) + 1);
            std::memcpy(node->TokenText.get(), data + start, static_cast<size_t>(copied));
            node->TokenText[static_cast<size_t>(copied)] = '\0';
            ListAppend(sentinel, node);
        }
        start = found + Delimiter_.size();
    }
}

const TokenNode* TStringTokenizer::nodeAt(std::int32_t index) const
{
    // Same node as ListItemAt(&Tokens_, index), resumed from the last position read
    // when that lies on the way.
    if (index < 0)
        index = 0;
    const ListNode* node = Tokens_.Next;
    std::int32_t at = 0;
    if (cursorNode_ && cursorIndex_ <= index) {
        node = cursorNode_;
        at = cursorIndex_;
    }
    for (; at < index; ++at)
        node = node->Next;
    if (node != &Tokens_) {
        cursorNode_ = static_cast<const TokenNode*>(node);
        cursorIndex_ = index;
    }
    return static_cast<const TokenNode*>(node);
}

QByteArray TStringTokenizer::Token(std::int32_t index) const
{
    if (index < 0)
        index += Count_;
    if (index >= Count_)
        return {};
    const TokenNode* node = nodeAt(index);
    return node->TokenText ? QByteArray(node->TokenText.get()) : QByteArray();
}
