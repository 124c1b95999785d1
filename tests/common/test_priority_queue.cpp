/*
 * Exercises PQ, a bounded queue that copies fixed-size records into buffers allocated at
 * initialisation and gives them back oldest first. Nodes move between a used and a free list, and
 * several tests pin down the order in which freed buffers return to use. Records carry redundant
 * fields so that a damaged copy is noticed, both in single-threaded use and between two threads.
 * Injected allocation failures check the clean-up.
 */
#include "priority_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "MMOSAL.h"
#include "heap_tracking.h"
#include "log_capture.h"

namespace {

// The other two fields are computed from seq, so a record mixed from two others fails intact(). So
// does an all-zero one, because seq 0 needs an inverse of 0xFFFFFFFF.
struct Rec {
  uint32_t seq;
  uint32_t inverse;
  uint64_t hash;
};
Rec make(uint32_t seq) { return Rec{seq, ~seq, seq * 0x9E3779B97F4A7C15ull}; }
bool intact(const Rec &r) { return r.inverse == ~r.seq && r.hash == r.seq * 0x9E3779B97F4A7C15ull; }

int seq_equals(const void *key, const ListNode *node) {
  // A node's data is the address of its record buffer, stored as an integer.
  return reinterpret_cast<const Rec *>(List_GetNodeData(node))->seq == *static_cast<const uint32_t *>(key);
}

class PQTest : public ::testing::Test {
 protected:
  void TearDown() override {
    mm_host_fail_next_allocs(0);
    mm_host_fail_alloc_number(0);
  }
  // Empties the queue as it reads, so a test can look at the contents this way only once.
  std::vector<uint32_t> drain(PQ *q) {
    std::vector<uint32_t> out;
    Rec r;
    while (PQ_Pop(q, &r)) {
      EXPECT_TRUE(intact(r));
      out.push_back(r.seq);
    }
    return out;
  }
  // The record is a local that ends with this call, so later checks pass only if the queue made
  // its own copy. A failed assertion leaves just this helper, not the calling test.
  void push(PQ *q, uint32_t seq) {
    Rec r = make(seq);
    ASSERT_EQ(1, PQ_Push(q, &r));
  }
};
using U = std::vector<uint32_t>;

TEST_F(PQTest, TheEleventhPushIntoAQueueOfTenIsRefused) {
  PQ q;
  ASSERT_EQ(1, PQ_Init(&q, sizeof(Rec), 10));
  EXPECT_EQ(1, PQ_IsEmpty(&q));
  for (uint32_t i = 1; i <= 10; ++i) push(&q, i);
  EXPECT_EQ(1, PQ_IsFull(&q));
  EXPECT_EQ(10u, PQ_GetSize(&q));
  Rec r = make(11);
  EXPECT_EQ(0, PQ_Push(&q, &r));
  EXPECT_EQ(10u, PQ_GetSize(&q));
  EXPECT_EQ(1u, static_cast<Rec *>(PQ_Top(&q))->seq);
  EXPECT_EQ(10u, static_cast<Rec *>(PQ_Bottom(&q))->seq);

  ASSERT_EQ(1, PQ_Pop(&q, &r));
  EXPECT_EQ(1u, r.seq);
  push(&q, 11);
  EXPECT_EQ((U{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), drain(&q));
  // A refused pop must leave the caller's record as it was.
  Rec untouched = make(99);
  EXPECT_EQ(0, PQ_Pop(&q, &untouched));
  EXPECT_EQ(99u, untouched.seq);
  EXPECT_EQ(0, PQ_Free(&q));
}

TEST_F(PQTest, FlushEmptiesAFullQueueWithoutDeadlock) {
  PQ q;
  ASSERT_EQ(1, PQ_Init(&q, sizeof(Rec), 10));
  PQ_Flush(&q);  // empty: nothing changes
  EXPECT_EQ(1, PQ_IsEmpty(&q));
  for (uint32_t i = 0; i < 10; ++i) push(&q, i);
  PQ_Flush(&q);
  EXPECT_EQ(1, PQ_IsEmpty(&q));
  // All ten nodes must be back on the free list; the refill that follows shows they are usable.
  EXPECT_EQ(10u, List_GetSize(&q.free));
  for (uint32_t i = 0; i < 10; ++i) push(&q, 100 + i);
  EXPECT_EQ(1, PQ_IsFull(&q));
  PQ_Free(&q);
}

TEST_F(PQTest, FlushDoesNothingWithoutItsScratchBuffer) {
  PQ q;
  ASSERT_EQ(1, PQ_Init(&q, sizeof(Rec), 4));
  push(&q, 1);
  push(&q, 2);
  // Armed only after the initialisation and the pushes, so the failure lands on the flush's own
  // allocation and both records must survive in order.
  mm_host_fail_next_allocs(1);
  PQ_Flush(&q);
  EXPECT_EQ((U{1, 2}), drain(&q));
  PQ_Free(&q);
}

TEST_F(PQTest, InitRefusesZeroCountAndReleasesEverythingOnFailure) {
  ts_test::LogCapture log;
  ts_test::HeapTracking heap;
  PQ q;
  EXPECT_EQ(0, PQ_Init(&q, sizeof(Rec), 0));
  EXPECT_EQ(0u, heap.live_blocks());
  // Allocation 1 is the lock; then node, buffer, node, buffer, ...
  for (int k = 2; k <= 7; ++k) {
    // Three records take 1 + 3 * 2 = 7 allocations, so 2 to 7 fail each node and each buffer once.
    // At 6, the lock and two complete pairs must be released.
    mm_host_fail_alloc_number(k);
    EXPECT_EQ(0, PQ_Init(&q, sizeof(Rec), 3)) << "failing allocation " << k;
    EXPECT_EQ(0u, heap.live_blocks()) << "failing allocation " << k;
  }
  mm_host_fail_alloc_number(0);
  EXPECT_EQ(0u, log.size());

  mm_host_fail_next_allocs(1);
  // A failed lock gives -1 and a log line, while the failures above give 0 silently. A plain truth
  // test would take -1 for success.
  EXPECT_EQ(-1, PQ_Init(&q, sizeof(Rec), 3));
  EXPECT_EQ(MM_LOG_ERROR, log.level_of("PQ_Init() : Mutex creation failed"));
  EXPECT_EQ(0u, heap.live_blocks());

  ASSERT_EQ(1, PQ_Init(&q, sizeof(Rec), 3));
  EXPECT_EQ(7u, heap.live_blocks());
  PQ_Free(&q);
  EXPECT_EQ(0u, heap.live_blocks());
}

TEST_F(PQTest, BuffersAreReusedInTheOrderTheyWereFreed) {
  PQ q;
  ASSERT_EQ(1, PQ_Init(&q, sizeof(Rec), 3));
  push(&q, 1);
  void *first = PQ_Top(&q);
  Rec r;
  PQ_Pop(&q, &r);
  push(&q, 2);
  // Freed buffers join the back of the free list. With buffers A, B, C, record 1 used A; after its
  // pop the order is B, C, A, so records 2, 3 and 4 land in that order.
  EXPECT_NE(first, PQ_Bottom(&q));
  push(&q, 3);
  push(&q, 4);  // the freed buffer comes back last
  EXPECT_EQ(first, PQ_Bottom(&q));
  EXPECT_EQ(4u, static_cast<Rec *>(first)->seq);
  PQ_Free(&q);
}

TEST_F(PQTest, RemovingTheMiddleElementKeepsTheOthersInOrder) {
  PQ q;
  ASSERT_EQ(1, PQ_Init(&q, sizeof(Rec), 5));
  push(&q, 1);
  push(&q, 2);
  push(&q, 3);
  uint32_t key = 2;
  ListNode *middle = PQ_Find(&q, &key, seq_equals);
  ASSERT_NE(nullptr, middle);
  // Read before the removal, while the node is known to be in use, to recognise the buffer later.
  void *middle_buffer = reinterpret_cast<void *>(List_GetNodeData(middle));
  // With 1 as the third argument the second is the node itself and no comparison is needed; with
  // 0, as in the next test, it is a key.
  PQ_Remove(&q, middle, 1, nullptr);
  EXPECT_EQ(2u, PQ_GetSize(&q));
  EXPECT_EQ(nullptr, PQ_Find(&q, &key, seq_equals));
  // Two spare nodes come first; the removed node is the last one a push reuses.
  push(&q, 4);
  push(&q, 5);
  EXPECT_NE(middle_buffer, PQ_Bottom(&q));
  push(&q, 6);
  EXPECT_EQ(middle_buffer, PQ_Bottom(&q));
  EXPECT_EQ((U{1, 3, 4, 5, 6}), drain(&q));
  PQ_Free(&q);
}

TEST_F(PQTest, RemoveByKeyTakesTheOldestMatchAndIgnoresAMiss) {
  PQ q;
  ASSERT_EQ(1, PQ_Init(&q, sizeof(Rec), 4));
  push(&q, 7);
  push(&q, 8);
  push(&q, 7);
  push(&q, 9);
  uint32_t key = 7;
  ListNode *oldest = PQ_Find(&q, &key, seq_equals);
  EXPECT_EQ(List_GetHead(&q.used), oldest);
  PQ_Remove(&q, &key, 0, seq_equals);
  key = 42;
  PQ_Remove(&q, &key, 0, seq_equals);
  EXPECT_EQ((U{8, 7, 9}), drain(&q));
  PQ_Free(&q);
}

TEST_F(PQTest, TwoThreadsPassAHundredThousandRecordsInOrder) {
  constexpr uint32_t kCount = 100000;
  PQ q;
  // Only ten places for 100000 records, so either side can find the queue full or empty and has to
  // retry.
  ASSERT_EQ(1, PQ_Init(&q, sizeof(Rec), 10));
  std::thread producer([&] {
    for (uint32_t i = 0; i < kCount; ++i) {
      Rec r = make(i);
      while (!PQ_Push(&q, &r)) std::this_thread::yield();
    }
  });
  uint32_t next = 0, damaged = 0, out_of_order = 0;
  while (next < kCount) {
    Rec r;
    if (!PQ_Pop(&q, &r)) {
      std::this_thread::yield();
      continue;
    }
    damaged += !intact(r);
    out_of_order += r.seq != next;
    // Resynchronising on the received number counts a gap once: if 5 arrives instead of 4, one
    // error is recorded and 6 is expected next.
    next = r.seq + 1;
  }
  producer.join();
  EXPECT_EQ(0u, damaged);
  EXPECT_EQ(0u, out_of_order);
  EXPECT_EQ(1, PQ_IsEmpty(&q));
  PQ_Free(&q);
}

}  // namespace
