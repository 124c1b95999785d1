/*
 * Preallocates a fixed set of list nodes and moves them between a free and an active list under
 * one lock, so nothing is allocated after BQ_Init. In type 0 each node owns a buffer:
 * BQ_GetBufferFromPool lends the one at the head of the free list and BQ_ReturnBufferToPool finds
 * its node again by address. In type 1 the nodes carry caller pointers, which BQ_PushBuffer
 * appends and BQ_PopBuffer takes in arrival order. A successful BQ_Init must come first, and
 * BQ_DeInit last, once no other thread uses the queue.
 */
#include "buffer_queue.h"

#include <cstring>

#include "MMDebug.h"
#include "MMMalloc.h"

namespace {

/* Node counts are read under the lock by the public counters. */
uint32_t count_nodes(const List *l) { return List_GetSize(l); }

bool check_queue(BQ *q, const char *fn) {
  if (!q) {
    MM_LOG(MM_LOG_ERROR, "%s: bQueueHandle is NULL", fn);
    return false;
  }
  return true;
}

// withBuffer also frees what data points to, which fits only buffers allocated by BQ_Init: type 1
// pointers stay the caller's.
void free_nodes(List *list, bool withBuffer) {
  while (ListNode *n = List_RemoveHead(list)) {
    if (withBuffer) MM_free(reinterpret_cast<void *>(n->data), __FILE__, __LINE__);
    MM_free(n, __FILE__, __LINE__);
  }
}

}  // namespace

extern "C" {

int BQ_Init(BQ *q, uint8_t type, uint32_t dataSize, uint32_t count) {
  if (!check_queue(q, "BQ_Init")) return 0;
  // Leaves lock null, so BQ_DeInit after an early failure finds two empty lists and no lock to
  // release. A queue already set up must go through BQ_DeInit first, or its nodes are lost.
  std::memset(q, 0, sizeof *q);
  q->type = type;
  q->dataSize = dataSize;
  List_Init(&q->active);
  List_Init(&q->free);
  if (count == 0) {
    MM_LOG(MM_LOG_ERROR, "%s: CmdQueueSize is 0", "BQ_Init");
    return 0;
  }
  if (type == BQ_TYPE_OWN_BUFFERS && dataSize == 0) {
    MM_LOG(MM_LOG_ERROR, "%s: QueueDataSize is 0 for QUEUE_DeQUEUE_SEMANTICS", "BQ_Init");
    return 0;
  }
  if (MM_CriticalSection_Create(&q->lock) != 0) {
    MM_LOG(MM_LOG_ERROR, "%s: Mutex creation failed", "BQ_Init");
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto *node = static_cast<ListNode *>(MM_malloc(sizeof(ListNode), __FILE__, __LINE__));
    if (!node) {
      MM_LOG(MM_LOG_ERROR, "%s: Failed to allocate memory for Node!!!", "BQ_AllocMem");
      // Nodes built so far are already in the free list, so this releases them along with the
      // lock.
      BQ_DeInit(q);
      return 0;
    }
    std::memset(node, 0, sizeof *node);
    if (type == BQ_TYPE_OWN_BUFFERS) {
      void *buf = MM_malloc(dataSize, __FILE__, __LINE__);
      if (!buf) {
        MM_LOG(MM_LOG_ERROR, "%s: Failed to allocate memory for Node Data!!!", "BQ_AllocMem");
        // This node is in neither list yet, so BQ_DeInit would not reach it.
        MM_free(node, __FILE__, __LINE__);
        BQ_DeInit(q);
        return 0;
      }
      node->data = reinterpret_cast<uintptr_t>(buf);
    }
    List_InsertTail(&q->free, node);
  }
  return 1;
}

int BQ_GetBufferFromPool(BQ *q, void **out) {
  static const char *fn = "BQ_GetBufferFromPool";
  if (!check_queue(q, fn)) return 0;
  if (!out) {
    MM_LOG(MM_LOG_ERROR, "%s: pData is NULL", fn);
    return 0;
  }
  MM_CriticalSection_Enter(q->lock);
  int rc = 0;
  if (q->type != BQ_TYPE_OWN_BUFFERS) {
    MM_LOG(MM_LOG_INFO, "%s: QueueType does not match", fn);
  } else if (List_IsEmpty(&q->free)) {
    MM_LOG(MM_LOG_INFO, "%s: Queue is Empty!!!", fn);
  } else {
    // Buffers rotate: with A, B, C free, getting and returning A leaves B, C, A, so the next call
    // yields B.
    ListNode *n = List_RemoveHead(&q->free);
    if (!n) {
      MM_LOG(MM_LOG_INFO, "%s: Could not find a node!!!", fn);
    } else if (!n->data) {
      MM_LOG(MM_LOG_INFO, "%s: Buffer Pointer is NULL!!!", fn);
      List_InsertHead(&q->free, n);
    } else {
      List_InsertTail(&q->active, n);
      *out = reinterpret_cast<void *>(n->data);
      rc = 1;
    }
  }
  MM_CriticalSection_Leave(q->lock);
  return rc;
}

static int match_buffer(const void *key, const ListNode *node) {
  return reinterpret_cast<const void *>(node->data) == key;
}

int BQ_ReturnBufferToPool(BQ *q, void *buffer) {
  static const char *fn = "BQ_ReturnBufferToPool";
  if (!check_queue(q, fn)) return 0;
  if (!buffer) {
    MM_LOG(MM_LOG_ERROR, "%s: pData is NULL", fn);
    return 0;
  }
  MM_CriticalSection_Enter(q->lock);
  int rc = 0;
  if (q->type != BQ_TYPE_OWN_BUFFERS) {
    MM_LOG(MM_LOG_INFO, "%s: QueueType does not match", fn);
  } else if (List_IsEmpty(&q->active)) {
    MM_LOG(MM_LOG_INFO, "%s: Queue is Empty!!!", fn);
  } else {
    // Linear search for the exact address handed out. A pointer into the middle of a buffer, or a
    // second return while the buffer is idle, matches nothing and yields 0.
    ListNode *n = List_SearchNode(&q->active, buffer, match_buffer);
    if (!n) {
      MM_LOG(MM_LOG_INFO, "%s: Could not find the Node!!!", fn);
    } else {
      List_RemoveNode(&q->active, n);
      List_InsertTail(&q->free, n);
      rc = 1;
    }
  }
  MM_CriticalSection_Leave(q->lock);
  return rc;
}

int BQ_PushBuffer(BQ *q, void *pointer) {
  static const char *fn = "BQ_PushBuffer";
  if (!check_queue(q, fn)) return 0;
  MM_CriticalSection_Enter(q->lock);
  int rc = 0;
  // Null is refused because take_pointer does not remove a head node whose data is 0, so such an
  // entry would block those behind it.
  if (q->type != BQ_TYPE_POINTERS || !pointer) {
    MM_LOG(MM_LOG_INFO, "%s: QueueType does not match or buffer NULL", fn);
  } else if (List_IsEmpty(&q->free)) {
    // The empty list here is the free one: every node already holds a pointer, so the push is
    // refused.
    MM_LOG(MM_LOG_INFO, "%s: Queue is Empty!!!", fn);
  } else {
    ListNode *n = List_RemoveHead(&q->free);
    if (!n) {
      MM_LOG(MM_LOG_INFO, "%s: Could not find a node!!!", fn);
    } else {
      n->data = reinterpret_cast<uintptr_t>(pointer);
      List_InsertTail(&q->active, n);
      rc = 1;
    }
  }
  MM_CriticalSection_Leave(q->lock);
  return rc;
}

// Shared body of pop and peek: remove decides whether the head node is recycled. A failed call
// leaves *out untouched.
static int take_pointer(BQ *q, void **out, const char *fn, bool remove) {
  if (!check_queue(q, fn)) return 0;
  if (!out) {
    MM_LOG(MM_LOG_ERROR, "%s: pData is NULL", fn);
    return 0;
  }
  MM_CriticalSection_Enter(q->lock);
  int rc = 0;
  if (q->type != BQ_TYPE_POINTERS) {
    MM_LOG(MM_LOG_INFO, "%s: QueueType does not match", fn);
  } else if (List_IsEmpty(&q->active)) {
    MM_LOG(MM_LOG_INFO, "%s: Queue is Empty!!!", fn);
  } else {
    ListNode *n = List_GetHead(&q->active);
    if (!n) {
      MM_LOG(MM_LOG_INFO, "%s: Could not find a node!!!", fn);
    } else if (!n->data) {
      MM_LOG(MM_LOG_INFO, "%s: Buffer Pointer is NULL!!!", fn);
    } else {
      *out = reinterpret_cast<void *>(n->data);
      if (remove) {
        List_RemoveNode(&q->active, n);
        n->data = 0;
        List_InsertTail(&q->free, n);
      }
      rc = 1;
    }
  }
  MM_CriticalSection_Leave(q->lock);
  return rc;
}

int BQ_PopBuffer(BQ *q, void **out) { return take_pointer(q, out, "BQ_PopBuffer", true); }
int BQ_PeekBuffer(BQ *q, void **out) { return take_pointer(q, out, "BQ_PeekBuffer", false); }

uint32_t BQ_GetFreeBufferCount(BQ *q) {
  if (!check_queue(q, "BQ_GetFreeBufferCount")) return 0;
  MM_CriticalSection_Enter(q->lock);
  uint32_t n = count_nodes(&q->free);
  MM_CriticalSection_Leave(q->lock);
  return n;
}

uint32_t BQ_GetActiveBufferCount(BQ *q) {
  if (!check_queue(q, "BQ_GetActiveBufferCount")) return 0;
  MM_CriticalSection_Enter(q->lock);
  uint32_t n = count_nodes(&q->active);
  MM_CriticalSection_Leave(q->lock);
  return n;
}

// For type 0, empty means no buffer is lent out. A null queue yields 0 here and in BQ_IsFull, so
// it reads as neither empty nor full.
int BQ_IsEmpty(BQ *q) {
  if (!check_queue(q, "BQ_IsEmpty")) return 0;
  MM_CriticalSection_Enter(q->lock);
  int r = List_IsEmpty(&q->active);
  MM_CriticalSection_Leave(q->lock);
  return r;
}

int BQ_IsFull(BQ *q) {
  if (!check_queue(q, "BQ_IsFull")) return 0;
  MM_CriticalSection_Enter(q->lock);
  int r = List_IsEmpty(&q->free);
  MM_CriticalSection_Leave(q->lock);
  return r;
}

int BQ_Flush(BQ *q) {
  if (!check_queue(q, "BQ_Flush")) return 0;
  MM_CriticalSection_Enter(q->lock);
  while (ListNode *n = List_RemoveHead(&q->active)) {
    // Pool nodes keep their buffers, which can be lent again at once, so callers must stop using
    // any they still hold. Type 1 pointers are dropped, not freed.
    if (q->type == BQ_TYPE_POINTERS) n->data = 0;
    List_InsertTail(&q->free, n);
  }
  MM_CriticalSection_Leave(q->lock);
  return 1;
}

int BQ_DeInit(BQ *q) {
  if (!check_queue(q, "BQ_DeInit")) return 0;
  // Kept locally because q->lock is nulled while the lock is still held, and the lock must be left
  // before its release. It is null when BQ_Init failed before creating it.
  MM_CriticalSection lock = q->lock;
  if (lock) MM_CriticalSection_Enter(lock);
  bool own = q->type == BQ_TYPE_OWN_BUFFERS;
  free_nodes(&q->active, own);
  free_nodes(&q->free, own);
  q->lock = nullptr;
  if (lock) {
    MM_CriticalSection_Leave(lock);
    MM_CriticalSection_Release(lock);
  }
  return 1;
}

}  // extern "C"
