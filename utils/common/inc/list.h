/* Intrusive doubly linked list; nodes belong to the list's user. No locking. */
#ifndef LIST_H
#define LIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ListNode {
  /* One word the list stores but does not interpret; the queues keep an address in it. */
  uintptr_t data;
  struct ListNode *next;
  struct ListNode *prev;
} ListNode;

typedef struct List {
  /* Both ends are null when the list is empty; otherwise head->prev and tail->next are null. */
  ListNode *head;
  ListNode *tail;
} List;

/* Non-zero when the node matches the key. */
typedef int (*ListCompare)(const void *key, const ListNode *node);

void List_Init(List *list);
int List_IsEmpty(const List *list);
void List_SetNodeData(ListNode *node, uintptr_t data);
uintptr_t List_GetNodeData(const ListNode *node);
void List_InsertHead(List *list, ListNode *node);
void List_InsertTail(List *list, ListNode *node);
/* ref must already be in the list; it is ignored only when the list is empty, where node becomes
   the sole entry. */
void List_InsertAfter(List *list, ListNode *node, ListNode *ref);
void List_InsertBefore(List *list, ListNode *node, ListNode *ref);
/* node must be in this very list: membership is not checked. It is unlinked, not freed. */
void List_RemoveNode(List *list, ListNode *node);
ListNode *List_RemoveHead(List *list);
ListNode *List_RemoveTail(List *list);
ListNode *List_SearchNode(const List *list, const void *key, ListCompare compare);
int List_CheckNode(const List *list, const ListNode *node);
ListNode *List_GetHead(const List *list);
ListNode *List_GetTail(const List *list);
ListNode *List_GetNextNode(const ListNode *node);
ListNode *List_GetPrevNode(const ListNode *node);
uint32_t List_GetSize(const List *list);

#ifdef __cplusplus
}
#endif

#endif
