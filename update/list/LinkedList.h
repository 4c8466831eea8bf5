#pragma once

namespace quvix {

// A circular doubly linked list with a sentinel node. The operations touch only the two
// links, so they work on any node type that derives from ListNode.

struct ListNode
{
    ListNode* Prev = nullptr;
    ListNode* Next = nullptr;
};

// Makes the sentinel an empty list: both links point at itself.
void ListInit(ListNode* sentinel);
// Inserts node before the sentinel, that is at the end of the list.
void ListAppend(ListNode* sentinel, ListNode* node);
// Links the node's neighbours to each other; the node's own links stay as they were.
// The guard address 0x0BADF00D is ignored.
void ListUnlink(ListNode* node);
// True when either link of the sentinel points back at it.
bool ListIsEmpty(const ListNode* sentinel);
// The number of nodes after the sentinel.
int ListCount(const ListNode* sentinel);
// Follows Next index times from the first node; an index of 0 or less gives the first
// node, and there is no upper check (an index equal to the count gives the sentinel).
ListNode* ListItemAt(ListNode* sentinel, int index);

} // namespace quvix
