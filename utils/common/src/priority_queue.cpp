/*
 * Runs a FIFO on preallocated nodes, each with its own element buffer, that circulate between a
 * free and a used list. PQ_Push copies an element into a free node and appends it; PQ_Pop copies
 * out the oldest and recycles its node. No priority is compared: order is arrival order. Push, pop
 * and flush take the lock; PQ_Free and the size queries do not, so their callers must keep other
 * threads out.
 */
#include "priority_queue.h"

#include <cstring>

#include "MMDebug.h"
#include "MMMalloc.h"

namespace {

void free_list(List *list) {
  while (ListNode *n = List_RemoveHead(list)) {
    MM_free(reinterpret_cast<void *>(n->data), __FILE__, __LINE__);
    MM_free(n, __FILE__, __LINE__);
  }
}

}  // namespace

extern "C" {

int PQ_Init(PQ *q, uint32_t elementSize, uint32_t count) {
  q->elementSize = elementSize;
  List_Init(&q->used);
  List_Init(&q->free);
  q->lock = nullptr;
  if (MM_CriticalSection_Create(&q->lock) != 0) {
    MM_LOG(MM_LOG_ERROR, "PQ_Init() : Mutex creation failed");
    // -1 also tests as true, so callers must compare the result with 1.
    return -1;
  }
  if (count == 0) {
    PQ_Free(q);
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto *node = static_cast<ListNode *>(MM_malloc(sizeof(ListNode), __FILE__, __LINE__));
    void *buf = node ? MM_malloc(elementSize, __FILE__, __LINE__) : nullptr;
    if (!node || !buf) {
      // This node is in no list yet; PQ_Free releases the earlier nodes, their buffers and the
      // lock.
      if (node) MM_free(node, __FILE__, __LINE__);
      PQ_Free(q);
      return 0;
    }
    std::memset(node, 0, sizeof *node);
    List_SetNodeData(node, reinterpret_cast<uintptr_t>(buf));
    List_InsertTail(&q->free, node);
  }
  return 1;
}

int PQ_Push(PQ *q, const void *element) {
  MM_CriticalSection_Enter(q->lock);
  ListNode *n = List_RemoveHead(&q->free);
  if (n) {
    std::memcpy(reinterpret_cast<void *>(n->data), element, q->elementSize);
    List_InsertTail(&q->used, n);
  }
  MM_CriticalSection_Leave(q->lock);
  return n ? 1 : 0;
}

int PQ_Pop(PQ *q, void *out) {
  MM_CriticalSection_Enter(q->lock);
  ListNode *n = List_RemoveHead(&q->used);
  if (n) {
    // The node is already free here, but the lock, held until after the copy, keeps a push from
    // overwriting its buffer.
    List_InsertTail(&q->free, n);
    std::memcpy(out, reinterpret_cast<void *>(n->data), q->elementSize);
  }
  MM_CriticalSection_Leave(q->lock);
  return n ? 1 : 0;
}

void PQ_Flush(PQ *q) {
  void *scratch = MM_malloc(q->elementSize, __FILE__, __LINE__);
  if (!scratch) return;
  MM_CriticalSection_Enter(q->lock);
  // PQ_Pop enters the lock already held here, so the lock has to admit its holder again.
  while (PQ_Pop(q, scratch)) {
  }
  MM_CriticalSection_Leave(q->lock);
  MM_free(scratch, __FILE__, __LINE__);
}

int PQ_Free(PQ *q) {
  free_list(&q->used);
  free_list(&q->free);
  if (q->lock) {
    MM_CriticalSection_Release(q->lock);
    q->lock = nullptr;
  }
  return 0;
}

int PQ_IsEmpty(const PQ *q) { return List_IsEmpty(&q->used); }
int PQ_IsFull(const PQ *q) { return List_IsEmpty(&q->free); }
uint32_t PQ_GetSize(const PQ *q) { return List_GetSize(&q->used); }
// Points into the node's own buffer, not to a copy: once the element is popped, a later push can
// overwrite it.
void *PQ_Top(const PQ *q) { return q->used.head ? reinterpret_cast<void *>(q->used.head->data) : nullptr; }
void *PQ_Bottom(const PQ *q) { return q->used.tail ? reinterpret_cast<void *>(q->used.tail->data) : nullptr; }

ListNode *PQ_Find(const PQ *q, const void *key, ListCompare compare) {
  return List_SearchNode(&q->used, key, compare);
}

void PQ_Remove(PQ *q, const void *nodeOrKey, uint32_t isNode, ListCompare compare) {
  ListNode *n = nullptr;
  // With isNode set, nodeOrKey must be a node of the used list, such as PQ_Find returns. Otherwise
  // it is a key: the first match goes, and without compare nothing does.
  if (isNode) {
    n = const_cast<ListNode *>(static_cast<const ListNode *>(nodeOrKey));
  } else if (compare) {
    n = List_SearchNode(&q->used, nodeOrKey, compare);
  }
  if (!n) return;
  List_RemoveNode(&q->used, n);
  List_InsertTail(&q->free, n);
}

}  // extern "C"
