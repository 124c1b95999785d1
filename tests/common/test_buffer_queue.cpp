/*
 * Exercises the BQ queue in its two modes: a pool that owns fixed-size buffers and lends them out,
 * and a queue that passes the caller's own pointers along in order. Refused calls are listed in a
 * table and run against a fresh queue of each mode, checking the zero result, the log text and its
 * level. Failed initialisation is driven by making one numbered allocation fail. Heap tracking
 * then confirms that no block stays allocated.
 */
#include "buffer_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "MMOSAL.h"
#include "heap_tracking.h"
#include "log_capture.h"

namespace {

// Failure injection is state of the host allocator, not of a queue, so TearDown disarms both kinds
// even when a fatal assertion ends a test early. Otherwise an armed failure could hit the next
// test.
class BQTest : public ::testing::Test {
 protected:
  void TearDown() override {
    mm_host_fail_next_allocs(0);
    mm_host_fail_alloc_number(0);
  }
};

TEST_F(BQTest, PoolHandsOutAndTakesBackItsOwnBuffers) {
  ts_test::HeapTracking heap;
  BQ q;
  ASSERT_EQ(1, BQ_Init(&q, BQ_TYPE_OWN_BUFFERS, 64, 3));
  EXPECT_EQ(3u, BQ_GetFreeBufferCount(&q));
  // Empty and full describe buffers handed out, not buffers available: with all three still in the
  // pool it counts as empty.
  EXPECT_EQ(1, BQ_IsEmpty(&q));
  std::set<void *> seen;
  void *b[3] = {};
  for (auto &p : b) {
    ASSERT_EQ(1, BQ_GetBufferFromPool(&q, &p));
    ASSERT_NE(nullptr, p);
    seen.insert(p);
  }
  // A set drops duplicates, so a size of 3 proves that no buffer was lent twice.
  EXPECT_EQ(3u, seen.size());
  EXPECT_EQ(1, BQ_IsFull(&q));
  EXPECT_EQ(3u, BQ_GetActiveBufferCount(&q));

  // b[1] is now the only free buffer, so the next request has to yield that same address.
  ASSERT_EQ(1, BQ_ReturnBufferToPool(&q, b[1]));
  EXPECT_EQ(2u, BQ_GetActiveBufferCount(&q));
  void *again = nullptr;
  ASSERT_EQ(1, BQ_GetBufferFromPool(&q, &again));
  EXPECT_EQ(b[1], again);

  // All three buffers are out again here; the flush reclaims them without their being returned one
  // by one.
  EXPECT_EQ(1, BQ_Flush(&q));
  EXPECT_EQ(3u, BQ_GetFreeBufferCount(&q));
  EXPECT_EQ(0u, BQ_GetActiveBufferCount(&q));
  EXPECT_EQ(1, BQ_DeInit(&q));
  EXPECT_EQ(0u, heap.live_blocks());
}

TEST_F(BQTest, PointerQueuePassesCallerPointersInOrder) {
  ts_test::HeapTracking heap;
  BQ q;
  // Size 0 is accepted in this mode because the queue owns no data, only the two nodes that carry
  // pointers.
  ASSERT_EQ(1, BQ_Init(&q, BQ_TYPE_POINTERS, 0, 2));
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(1, BQ_PushBuffer(&q, &a));
  ASSERT_EQ(1, BQ_PushBuffer(&q, &b));
  EXPECT_EQ(0, BQ_PushBuffer(&q, &c));  // no spare node
  void *got = nullptr;
  // Peeking hands out the oldest pointer but leaves it queued, so the count stays at 2 and the pop
  // below gets the same one.
  ASSERT_EQ(1, BQ_PeekBuffer(&q, &got));
  EXPECT_EQ(&a, got);
  EXPECT_EQ(2u, BQ_GetActiveBufferCount(&q));
  ASSERT_EQ(1, BQ_PopBuffer(&q, &got));
  EXPECT_EQ(&a, got);
  // Popping a released its node, so the push of c that was refused above now fits, behind b.
  ASSERT_EQ(1, BQ_PushBuffer(&q, &c));
  ASSERT_EQ(1, BQ_PopBuffer(&q, &got));
  EXPECT_EQ(&b, got);
  ASSERT_EQ(1, BQ_PopBuffer(&q, &got));
  EXPECT_EQ(&c, got);
  EXPECT_EQ(0, BQ_PopBuffer(&q, &got));
  EXPECT_EQ(1, BQ_DeInit(&q));
  EXPECT_EQ(0u, heap.live_blocks());
}

// One refused call with the single log line it must produce. The call gets both queues and uses
// the one it needs; its return value must be that of the refused call, not of any preparing call.
struct MessageCase {
  const char *what;
  std::function<int(BQ *own, BQ *ptrs)> call;
  const char *text;
  int level;
};

// Static storage gives a non-null address that stays valid after the return and is never one of a
// pool's own buffers.
void *foreign_buffer() {
  static char b[8];
  return b;
}

std::vector<MessageCase> message_cases() {
  return {
      {"null queue", [](BQ *, BQ *) { void *p; return BQ_GetBufferFromPool(nullptr, &p); },
       "BQ_GetBufferFromPool: bQueueHandle is NULL", 3},
      {"null queue", [](BQ *, BQ *) { return BQ_Flush(nullptr); }, "BQ_Flush: bQueueHandle is NULL", 3},
      {"null queue", [](BQ *, BQ *) { return BQ_Init(nullptr, 0, 4, 1); }, "BQ_Init: bQueueHandle is NULL", 3},
      {"null out", [](BQ *o, BQ *) { return BQ_GetBufferFromPool(o, nullptr); },
       "BQ_GetBufferFromPool: pData is NULL", 3},
      {"null buffer", [](BQ *o, BQ *) { return BQ_ReturnBufferToPool(o, nullptr); },
       "BQ_ReturnBufferToPool: pData is NULL", 3},
      {"null out", [](BQ *, BQ *p) { return BQ_PopBuffer(p, nullptr); }, "BQ_PopBuffer: pData is NULL", 3},
      {"wrong type", [](BQ *, BQ *p) { void *b; return BQ_GetBufferFromPool(p, &b); },
       "BQ_GetBufferFromPool: QueueType does not match", 2},
      {"wrong type", [](BQ *, BQ *p) { return BQ_ReturnBufferToPool(p, foreign_buffer()); },
       "BQ_ReturnBufferToPool: QueueType does not match", 2},
      {"wrong type", [](BQ *o, BQ *) { void *b; return BQ_PopBuffer(o, &b); },
       "BQ_PopBuffer: QueueType does not match", 2},
      {"wrong type", [](BQ *o, BQ *) { void *b; return BQ_PeekBuffer(o, &b); },
       "BQ_PeekBuffer: QueueType does not match", 2},
      {"wrong type", [](BQ *o, BQ *) { return BQ_PushBuffer(o, foreign_buffer()); },
       "BQ_PushBuffer: QueueType does not match or buffer NULL", 2},
      {"null pointer", [](BQ *, BQ *p) { return BQ_PushBuffer(p, nullptr); },
       "BQ_PushBuffer: QueueType does not match or buffer NULL", 2},
      {"nothing handed out", [](BQ *o, BQ *) { return BQ_ReturnBufferToPool(o, foreign_buffer()); },
       "BQ_ReturnBufferToPool: Queue is Empty!!!", 2},
      {"nothing queued", [](BQ *, BQ *p) { void *b; return BQ_PopBuffer(p, &b); },
       "BQ_PopBuffer: Queue is Empty!!!", 2},
      {"nothing queued", [](BQ *, BQ *p) { void *b; return BQ_PeekBuffer(p, &b); },
       "BQ_PeekBuffer: Queue is Empty!!!", 2},
      {"pool exhausted",
       [](BQ *o, BQ *) {
         // The pool holds a single buffer, so this first request succeeds and must log nothing;
         // the second is the refusal under test.
         void *b;
         BQ_GetBufferFromPool(o, &b);
         return BQ_GetBufferFromPool(o, &b);
       },
       "BQ_GetBufferFromPool: Queue is Empty!!!", 2},
      {"queue full",
       [](BQ *, BQ *p) {
         // The queue has one node, which this push takes. Raising the capacity in the test below
         // would make the second push succeed.
         BQ_PushBuffer(p, foreign_buffer());
         return BQ_PushBuffer(p, foreign_buffer());
       },
       "BQ_PushBuffer: Queue is Empty!!!", 2},
      {"buffer not handed out",
       [](BQ *o, BQ *) {
         // One buffer has to be out first. With none out, the return is refused as an empty queue,
         // as in an earlier row, before any node is searched for.
         void *b;
         BQ_GetBufferFromPool(o, &b);
         return BQ_ReturnBufferToPool(o, foreign_buffer());
       },
       "BQ_ReturnBufferToPool: Could not find the Node!!!", 2},
  };
}

TEST_F(BQTest, RefusalsReturnZeroWithTheirMessage) {
  for (const auto &c : message_cases()) {
    // New queues for each row keep buffers or pointers left behind by one call from changing the
    // outcome of the next.
    BQ own, ptrs;
    ASSERT_EQ(1, BQ_Init(&own, BQ_TYPE_OWN_BUFFERS, 16, 1));
    ASSERT_EQ(1, BQ_Init(&ptrs, BQ_TYPE_POINTERS, 0, 1));
    {
      // The capture starts after both initialisations and ends before the queues are released, so
      // the one line counted below can come only from the call.
      ts_test::LogCapture log;
      EXPECT_EQ(0, c.call(&own, &ptrs)) << c.what << ": " << c.text;
      // Fatal on purpose: the checks below index the first line, which does not exist if nothing
      // was logged.
      ASSERT_EQ(1u, log.size()) << c.what << ": " << c.text;
      EXPECT_EQ(c.text, log.lines()[0].text) << c.what;
      EXPECT_EQ(c.level, log.lines()[0].level) << c.text;
    }
    BQ_DeInit(&own);
    BQ_DeInit(&ptrs);
  }
}

struct InitFailure {
  const char *what;
  uint8_t type;
  uint32_t size;
  uint32_t count;
  // Counts from 1, and 0 injects nothing. With two owned buffers the order is lock, node, buffer,
  // node, buffer, so 4 hits the second node and 5 its buffer. Pointer queues have no buffers, so
  // there 3 is already the second node.
  int fail_alloc_number;
  const char *text;
};

class BQInitFailure : public BQTest, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(BQInitFailure, ReturnsZeroWithItsMessageAndNothingAllocated) {
  const InitFailure &c = GetParam();
  ts_test::LogCapture log;
  ts_test::HeapTracking heap;
  // Armed right before the call so that the number refers to the allocations of BQ_Init itself.
  mm_host_fail_alloc_number(c.fail_alloc_number);
  BQ q;
  EXPECT_EQ(0, BQ_Init(&q, c.type, c.size, c.count));
  mm_host_fail_alloc_number(0);
  EXPECT_EQ(1u, log.count(c.text));
  EXPECT_EQ(MM_LOG_ERROR, log.level_of(c.text));
  // A late failure must undo the earlier steps: when allocation 5 fails, the lock, two nodes and
  // one buffer have to be released.
  EXPECT_EQ(0u, heap.live_blocks());
}

// Allocation 1 is the lock, then node and (type 0) its buffer, in turn.
INSTANTIATE_TEST_SUITE_P(
    Cases, BQInitFailure,
    ::testing::Values(InitFailure{"count 0", 0, 16, 0, 0, "BQ_Init: CmdQueueSize is 0"},
                      InitFailure{"size 0", 0, 0, 2, 0, "BQ_Init: QueueDataSize is 0 for QUEUE_DeQUEUE_SEMANTICS"},
                      InitFailure{"lock", 0, 16, 2, 1, "BQ_Init: Mutex creation failed"},
                      InitFailure{"first node", 0, 16, 2, 2, "BQ_AllocMem: Failed to allocate memory for Node!!!"},
                      InitFailure{"second node", 0, 16, 2, 4, "BQ_AllocMem: Failed to allocate memory for Node!!!"},
                      InitFailure{"node data", 0, 16, 2, 5,
                                  "BQ_AllocMem: Failed to allocate memory for Node Data!!!"},
                      InitFailure{"pointer node", 1, 0, 3, 3, "BQ_AllocMem: Failed to allocate memory for Node!!!"}));

}  // namespace
