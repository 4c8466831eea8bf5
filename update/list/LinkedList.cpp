/*
 * Edits and walks a circular doubly linked list in which a sentinel stands for both ends, so no
 * insertion or removal has to test for null. ListInit must run first, because the other functions
 * follow links without checking them.
 */
#include "LinkedList.h"

#include <cstdint>

namespace quvix {

namespace {
// A node at this address is a marker, never a real node.
constexpr std::uintptr_t kGuard = 0x0BADF00D;
} // namespace

void ListInit(ListNode* sentinel)
{
    sentinel->Prev = sentinel;
    sentinel->Next = sentinel;
}

void ListAppend(ListNode* sentinel, ListNode* node)
{
    node->Prev = sentinel->Prev;
    node->Next = sentinel;
    // Must come before the next line, which overwrites sentinel->Prev, the way to the old last
    // node; in an empty list that is the sentinel itself.
    sentinel->Prev->Next = node;
    sentinel->Prev = node;
}

void ListUnlink(ListNode* node)
{
    if (reinterpret_cast<std::uintptr_t>(node) == kGuard)
        return;
    node->Next->Prev = node->Prev;
    node->Prev->Next = node->Next;
}

bool ListIsEmpty(const ListNode* sentinel)
{
    return sentinel->Prev == sentinel || sentinel->Next == sentinel;
}

int ListCount(const ListNode* sentinel)
{
    int count = 0;
    for (const ListNode* node = sentinel->Next; node != sentinel; node = node->Next)
        ++count;
    return count;
}

ListNode* ListItemAt(ListNode* sentinel, int index)
{
    ListNode* node = sentinel->Next;
    for (int i = 0; i < index; ++i)
        node = node->Next;
    return node;
}

} // namespace quvix
