#include "StringTokenizer.h"

#include "LargePages.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace quvix {

TStringTokenizer::TStringTokenizer(const QByteArray& text, bool skipEmpty,
                                   const QByteArray& delimiter)
    : Text_(text),
      textHasNul_(std::memchr(text.constData(), '\0', static_cast<size_t>(text.size())) != nullptr)
{
    if (text.size() > qsizetype(std::numeric_limits<std::uint32_t>::max()))
        throw std::length_error("a text of 4 GiB or more cannot be tokenized");
    ListInit(&Tokens_);
    Delimiter_ = delimiter;
    Split(&Tokens_, Text_, skipEmpty);
    Count_ = ListCount(&Tokens_);
}

// The nodes live in blocks_, which go with the tokenizer.
TStringTokenizer::~TStringTokenizer() = default;

TokenNode* TStringTokenizer::NewNode(QByteArrayView token)
{
    if (usedInLastBlock_ == lastBlockNodes_) {
        lastBlockNodes_ =
            lastBlockNodes_ == 0 ? kFirstBlockNodes : std::min(2 * lastBlockNodes_, kMaxBlockNodes);
        blocks_.push_back(std::make_unique_for_overwrite<TokenNode[]>(lastBlockNodes_));
        preferLargePages(blocks_.back().get(), qint64(lastBlockNodes_ * sizeof(TokenNode)));
        usedInLastBlock_ = 0;
    }
    TokenNode* node = &blocks_.back()[usedInLastBlock_++];
    const void* nul =
        textHasNul_ ? std::memchr(token.data(), '\0', static_cast<size_t>(token.size())) : nullptr;
    node->Offset = static_cast<std::uint32_t>(token.data() - Text_.constData());
    node->Length = static_cast<std::uint32_t>(nul ? static_cast<const char*>(nul) - token.data()
                                                  : token.size());
    return node;
}

void TStringTokenizer::Split(ListNode* sentinel, const QByteArray& text, bool skipEmpty)
{
    if (Delimiter_.isEmpty())
        return;
    const auto add = [&](QByteArrayView token) {
        if (!token.isEmpty() || !skipEmpty)
            ListAppend(sentinel, NewNode(token));
    };
    qsizetype start = 0;
    for (;;) {
        const qsizetype found = text.indexOf(Delimiter_, start);
        if (found < 0)
            break;
        add(QByteArrayView(text).sliced(start, found - start));
        start = found + Delimiter_.size();
    }
    // The text is cut as if a delimiter were appended to it. What follows the last
    // delimiter holds none, so its end is where a delimiter starts that reaches into the
    // appended one, if any does, else the appended one itself: one more token, found in
    // a copy of only the tail's last few bytes.
    const QByteArrayView tail = QByteArrayView(text).sliced(start);
    const qsizetype kept = qMin(tail.size(), Delimiter_.size() - 1);
    const QByteArray joint = tail.last(kept).toByteArray().append(Delimiter_);
    add(tail.first(tail.size() - kept + joint.indexOf(Delimiter_)));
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
    return QByteArrayView(Text_.constData() + node->Offset, node->Length);
}

} // namespace quvix
