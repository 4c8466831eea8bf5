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

namespace {

void appendToken(ListNode* sentinel, const char* data, qsizetype length)
{
    const void* nul = std::memchr(data, '\0', static_cast<size_t>(length));
    const auto copied = static_cast<size_t>(nul ? static_cast<const char*>(nul) - data : length);
    auto* node = new TokenNode;
    node->TokenText.reset(new char[copied + 1]);
    std::memcpy(node->TokenText.get(), data, copied);
    node->TokenText[copied] = '\0';
    ListAppend(sentinel, node);
}

} // namespace

void TStringTokenizer::Split(ListNode* sentinel, const QByteArray& text, bool skipEmpty)
{
    if (Delimiter_.isEmpty())
        return;
    // The text is cut as if a delimiter were appended to it, so the last piece is a
    // token too. Every delimiter found inside the text comes before one that would
    // straddle the join, so only the tail after the last one needs the appended copy.
    qsizetype start = 0;
    for (;;) {
        const qsizetype found = text.indexOf(Delimiter_, start);
        if (found < 0)
            break;
        if (found > start || !skipEmpty)
            appendToken(sentinel, text.constData() + start, found - start);
        start = found + Delimiter_.size();
    }
    QByteArray tail = text.sliced(start);
    tail.append(Delimiter_);
    start = 0;
    for (;;) {
        const qsizetype found = tail.indexOf(Delimiter_, start);
        if (found < 0)
            break;
        if (found > start || !skipEmpty)
            appendToken(sentinel, tail.constData() + start, found - start);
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
    return TokenView(index).toByteArray();
}

QByteArrayView TStringTokenizer::TokenView(std::int32_t index) const
{
    if (index < 0)
        index += Count_;
    if (index >= Count_)
        return {};
    const TokenNode* node = nodeAt(index);
    return node->TokenText ? QByteArrayView(node->TokenText.get()) : QByteArrayView();
}
