/*
 * Links and unlinks nodes by pointer changes alone, without allocating or freeing. Inserts and
 * List_RemoveNode recognise the ends of the list by null links, so those links must stay exact and
 * a node may be in only one list at a time. Removal from either end goes through List_RemoveNode,
 * while searching and counting walk from head along next.
 */
#include "list.h"

#include <cstddef>

extern "C" {

void List_Init(List *list) { list->head = list->tail = nullptr; }
int List_IsEmpty(const List *list) { return list->head == nullptr ? 1 : 0; }
void List_SetNodeData(ListNode *node, uintptr_t data) { node->data = data; }
uintptr_t List_GetNodeData(const ListNode *node) { return node->data; }

void List_InsertHead(List *list, ListNode *node) {
  node->prev = nullptr;
  node->next = list->head;
  if (list->head)
    list->head->prev = node;
  else
    list->tail = node;
  list->head = node;
}

void List_InsertTail(List *list, ListNode *node) {
  node->next = nullptr;
  node->prev = list->tail;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
}

void List_InsertAfter(List *list, ListNode *node, ListNode *ref) {
  if (!list->head) {
    node->next = node->prev = nullptr;
    list->head = list->tail = node;
    return;
  }
  node->prev = ref;
  node->next = ref->next;
  // With no successor, ref was the tail, so tail moves to the new node; List_InsertBefore mirrors
  // this at the head.
  if (ref->next)
    ref->next->prev = node;
  else
    list->tail = node;
  ref->next = node;
}

void List_InsertBefore(List *list, ListNode *node, ListNode *ref) {
  if (!list->head) {
    node->next = node->prev = nullptr;
    list->head = list->tail = node;
    return;
  }
  node->next = ref;
  node->prev = ref->prev;
  if (ref->prev)
    ref->prev->next = node;
  else
    list->head = node;
  ref->prev = node;
}

// The removed node keeps its old next and prev; inserting it again overwrites both.
void List_RemoveNode(List *list, ListNode *node) {
  if (list->head == node && list->tail == node) {
    list->head = list->tail = nullptr;
    return;
  }
  // From A, B, C, removing B links A and C to each other; removing A, which has no prev, makes B
  // the head.
  if (node->prev)
    node->prev->next = node->next;
  else
    list->head = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    list->tail = node->prev;
}

ListNode *List_RemoveHead(List *list) {
  ListNode *n = list->head;
  if (n) List_RemoveNode(list, n);
  return n;
}

ListNode *List_RemoveTail(List *list) {
  ListNode *n = list->tail;
  if (n) List_RemoveNode(list, n);
  return n;
}

ListNode *List_SearchNode(const List *list, const void *key, ListCompare compare) {
  for (ListNode *n = list->head; n; n = n->next)
    if (compare(key, n)) return n;
  return nullptr;
}

int List_CheckNode(const List *list, const ListNode *node) {
  for (ListNode *n = list->head; n; n = n->next)
    if (n == node) return 1;
  return 0;
}

ListNode *List_GetHead(const List *list) { return list->head; }
ListNode *List_GetTail(const List *list) { return list->tail; }
ListNode *List_GetNextNode(const ListNode *node) { return node->next; }
ListNode *List_GetPrevNode(const ListNode *node) { return node->prev; }

// Walks the whole list, so the cost grows with its length and the list must not change meanwhile.
uint32_t List_GetSize(const List *list) {
  uint32_t n = 0;
  for (ListNode *p = list->head; p; p = p->next) ++n;
  return n;
}

}  // extern "C"
