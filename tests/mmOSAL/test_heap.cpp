/*
 * Checks the MM_Memory heap wrappers with leak tracking off and on. A HeapTracking object opens a
 * checkpoint for its scope; while one is open, allocations are recorded with file, line and size,
 * and frees must match a record. When the outermost checkpoint ends, totals and leaks go to the
 * log, which a LogCapture declared before it collects. Expectations on counters therefore sit
 * inside the tracking scope and those on the dump after it. Fault injection makes chosen
 * allocations fail.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "MMOSAL.h"
#include "heap_tracking.h"
#include "log_capture.h"

using ts_test::format;

namespace {

// The dump opens and closes with this line, and the tests compare whole dumps, so the length has
// to match exactly.
const std::string kStars(41, '*');

// Keeps the texts that begin with the leak prefix, in log order; rfind with position 0 can match
// only at the start.
std::vector<std::string> leak_lines(const ts_test::LogCapture &log) {
  std::vector<std::string> out;
  for (const auto &t : log.texts())
    if (t.rfind("Leak detected", 0) == 0) out.push_back(t);
  return out;
}

class Heap : public ::testing::Test {
 protected:
  // Disarms both kinds of injected failure even when an ASSERT ends a test early, so that a
  // pending one cannot hit the next test.
  void TearDown() override {
    mm_host_fail_next_allocs(0);
    mm_host_fail_alloc_number(0);
  }
};

TEST_F(Heap, UntrackedHeapPassesStraightThrough) {
  ts_test::LogCapture log;
  void *p = MM_malloc(32, "off.cpp", 1);
  ASSERT_NE(nullptr, p);
  p = MM_realloc(p, 64, "off.cpp", 2);
  ASSERT_NE(nullptr, p);
  MM_free(p, "off.cpp", 3);
  MM_free(nullptr, "off.cpp", 4);
  // A stack address shows that MM_new and MM_delete hand nothing to the heap: freeing it would be
  // an error.
  int local = 0;
  EXPECT_EQ(&local, MM_new(&local, 4, "off.cpp", 5));
  MM_delete(&local, "off.cpp", 6);
  EXPECT_EQ(0, MM_Memory_ReleaseCheckPoint());
  EXPECT_EQ(0u, log.size());
  EXPECT_EQ(0u, mm_host_current_bytes());
}

TEST_F(Heap, CountersFollowLiveBlocksAndTheDumpGivesTotalAndPeak) {
  ts_test::LogCapture log;
  {
    ts_test::HeapTracking heap;
    ASSERT_TRUE(heap.ok());
    void *a = MM_malloc(100, "c.cpp", 1);
    void *b = MM_malloc(50, "c.cpp", 2);
    EXPECT_EQ(150u, mm_host_current_bytes());
    MM_free(a, "c.cpp", 3);
    void *c = MM_malloc(20, "c.cpp", 4);
    // Blocks of 100 and 50 bytes make 150, freeing the first leaves 50 and the new 20 gives 70.
    // The total only adds up, 100 + 50 + 20 = 170, while the peak stays at the earlier 150.
    EXPECT_EQ(70u, mm_host_current_bytes());
    EXPECT_EQ(170u, mm_host_total_bytes());
    EXPECT_EQ(150u, mm_host_peak_bytes());
    EXPECT_EQ(2u, heap.live_blocks());
    MM_free(b, "c.cpp", 5);
    MM_free(c, "c.cpp", 6);
  }
  // Compared only after the scope has closed, because the release of the checkpoint writes the
  // dump. With no leaks there is nothing between the summary and the closing stars.
  std::vector<std::string> expected{kStars, "MM_DumpAllocated: MM_Memory total=170, max=150", kStars};
  EXPECT_EQ(expected, log.texts());
  for (const auto &l : log.lines()) EXPECT_EQ(MM_LOG_ERROR, l.level);
  EXPECT_EQ(0u, mm_host_total_bytes());  // tracking is off again
}

TEST_F(Heap, ReleasingTheCheckpointReportsLeaksInTableOrderWithoutFreeingThem) {
  ts_test::LogCapture log;
  // Declared outside the tracking scope because the addresses are needed for the expected lines
  // and for the frees after the dump.
  void *p = nullptr;
  void *q = nullptr;
  {
    ts_test::HeapTracking heap;
    p = MM_malloc(24, "leak_a.cpp", 11);
    q = MM_malloc(8, "leak_b.cpp", 22);
  }
  std::vector<std::string> expected{
      kStars, "MM_DumpAllocated: MM_Memory total=32, max=32",
      format("Leak detected - [leak_a.cpp:11] ptr=%p size=24", p),
      format("Leak detected - [leak_b.cpp:22] ptr=%p size=8", q), kStars};
  EXPECT_EQ(expected, log.texts());
  MM_free(p, "leak.cpp", 1);  // untracked now: straight to the heap
  MM_free(q, "leak.cpp", 2);
}

TEST_F(Heap, TheThousandAndFirstBlockIsHandedOutButNeverTracked) {
  ts_test::LogCapture log;
  std::vector<void *> blocks;
  {
    ts_test::HeapTracking heap;
    // The loop index doubles as the line number, so block i is reported as bulk.cpp:i and the
    // first and last leak lines can be checked by position.
    for (uint32_t i = 1; i <= 1001; ++i) {
      void *b = MM_malloc(16, "bulk.cpp", i);
      ASSERT_NE(nullptr, b);
      blocks.push_back(b);
    }
    EXPECT_EQ(1u, log.count("MM_Memory Unable to store malloc info: [bulk.cpp:1001] 16 bytes"));
    EXPECT_EQ(MM_LOG_ERROR, log.level_of("MM_Memory Unable to store malloc info: [bulk.cpp:1001] 16 bytes"));
    EXPECT_EQ(1000u, heap.live_blocks());
    // The byte counters include the block that found no room in the table: 1001 blocks of 16 bytes
    // are 16016, although only 1000 are recorded.
    EXPECT_EQ(16016u, mm_host_current_bytes());
    EXPECT_EQ(16016u, mm_host_total_bytes());
    EXPECT_EQ(16016u, mm_host_peak_bytes());
    // Its free finds no record and leaves it alone.
    MM_free(blocks.back(), "bulk.cpp", 2000);
    EXPECT_EQ(1u, log.count(format("MM_Memory Unable to find malloc on free: [bulk.cpp:2000] ptr=%p", blocks.back())));
    EXPECT_EQ(16016u, mm_host_current_bytes());
    // Drops the two messages checked above, so that what follows looks only at the dump.
    log.clear();
  }
  auto leaks = leak_lines(log);
  ASSERT_EQ(1000u, leaks.size());
  EXPECT_EQ(format("Leak detected - [bulk.cpp:1] ptr=%p size=16", blocks[0]), leaks.front());
  EXPECT_EQ(format("Leak detected - [bulk.cpp:1000] ptr=%p size=16", blocks[999]), leaks.back());
  EXPECT_EQ(1u, log.count("MM_DumpAllocated: MM_Memory total=16016, max=16016"));
  for (void *b : blocks) std::free(b);  // the 1,001st too: it was never freed
}

TEST_F(Heap, UnrecordedFreesAreLoggedAndKeptFromTheHeap) {
  ts_test::LogCapture log;
  void *p = nullptr;
  {
    ts_test::HeapTracking heap;
    p = MM_malloc(40, "d.cpp", 1);
    MM_free(p, "d.cpp", 2);
    MM_free(p, "d.cpp", 3);  // double free: must not reach the heap
    MM_free(nullptr, "d.cpp", 4);
    int local = 0;
    MM_free(&local, "d.cpp", 5);
    EXPECT_EQ(1u, log.count(format("MM_Memory Unable to find malloc on free: [d.cpp:3] ptr=%p", p)));
    // With tracking on, even a null free is looked up and logged; with tracking off the same call
    // is silent.
    EXPECT_EQ(1u, log.count(format("MM_Memory Unable to find malloc on free: [d.cpp:4] ptr=%p", (void *)nullptr)));
    EXPECT_EQ(1u, log.count(format("MM_Memory Unable to find malloc on free: [d.cpp:5] ptr=%p", (void *)&local)));
    EXPECT_EQ(0u, mm_host_current_bytes());
  }
  EXPECT_TRUE(leak_lines(log).empty());
}

TEST_F(Heap, OnlyTheOutermostCheckpointDumps) {
  ts_test::LogCapture log;
  void *p = nullptr;
  {
    ts_test::HeapTracking outer;
    p = MM_malloc(12, "nest.cpp", 7);
    {
      ts_test::HeapTracking inner;
      // The inner checkpoint shares the outer one's records: it already sees the block allocated
      // before it began, and its end neither dumps nor clears them.
      EXPECT_EQ(1u, inner.live_blocks());
    }
    EXPECT_EQ(0u, log.size());
    EXPECT_EQ(1u, outer.live_blocks());
    EXPECT_EQ(12u, mm_host_current_bytes());
  }
  EXPECT_EQ(1u, log.count(format("Leak detected - [nest.cpp:7] ptr=%p size=12", p)));
  MM_free(p, "nest.cpp", 8);
}

TEST_F(Heap, FailedCheckpointLeavesTrackingOff) {
  ts_test::LogCapture log;
  // The single failure hits an allocation made by the checkpoint itself. The later release must
  // still return 0 and must not dump, since no tracking was started.
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(1, MM_Memory_InitializeCheckPoint());
  MM_free(nullptr, "f.cpp", 1);  // would be logged with tracking on
  EXPECT_EQ(0, MM_Memory_ReleaseCheckPoint());
  EXPECT_EQ(0u, log.size());
}

TEST_F(Heap, ReallocMovesTheRecord) {
  ts_test::LogCapture log;
  void *p = nullptr;
  {
    ts_test::HeapTracking heap;
    p = MM_malloc(10, "r.cpp", 1);
    p = MM_realloc(p, 1000, "grow.cpp", 5);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1u, heap.live_blocks());
    EXPECT_EQ(1000u, mm_host_current_bytes());
    // The total counts both sizes, 10 + 1000 = 1010, but the peak is 1000: the old and new sizes
    // are never counted as live together.
    EXPECT_EQ(1010u, mm_host_total_bytes());
    EXPECT_EQ(1000u, mm_host_peak_bytes());
  }
  EXPECT_EQ(1u, log.count(format("Leak detected - [grow.cpp:5] ptr=%p size=1000", p)));
  std::free(p);
}

TEST_F(Heap, ReallocOfAnUnrecordedBlockIsRefusedAndLeavesTheBlockAlone) {
  ts_test::LogCapture log;
  // Taken from the C heap directly, so the tracker has no record of it. The marker byte shows
  // afterwards that the refused realloc left the contents alone.
  auto *raw = static_cast<char *>(std::malloc(8));
  raw[0] = 'k';
  {
    ts_test::HeapTracking heap;
    EXPECT_EQ(nullptr, MM_realloc(raw, 64, "r.cpp", 3));
    EXPECT_EQ(nullptr, MM_realloc(nullptr, 16, "r.cpp", 4));
    EXPECT_EQ(1u, log.count(format("MM_Memory Unable to find malloc on realloc: [r.cpp:3] ptr=%p, 64 bytes", (void *)raw)));
    EXPECT_EQ(1u, log.count(format("MM_Memory Unable to find malloc on realloc: [r.cpp:4] ptr=%p, 16 bytes", (void *)nullptr)));
    EXPECT_EQ(0u, mm_host_current_bytes());
  }
  EXPECT_EQ('k', raw[0]);
  std::free(raw);
}

TEST_F(Heap, FailedReallocKeepsTheOldBlockTracked) {
  ts_test::LogCapture log;
  // Tracking lasts to the end of the test here, so the empty-log check below runs before the
  // checkpoint writes its dump.
  ts_test::HeapTracking heap;
  void *p = MM_malloc(10, "r.cpp", 1);
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(nullptr, MM_realloc(p, 4000, "r.cpp", 2));
  EXPECT_EQ(1u, heap.live_blocks());
  EXPECT_EQ(10u, mm_host_current_bytes());
  MM_free(p, "r.cpp", 3);  // still recorded: really freed, nothing logged
  EXPECT_EQ(0u, heap.live_blocks());
  EXPECT_EQ(0u, log.size());
}

TEST_F(Heap, ReallocToZeroBytesDropsTheRecordOfTheFreedBlock) {
  ts_test::LogCapture log;
  {
    ts_test::HeapTracking heap;
    void *p = MM_malloc(10, "z.cpp", 1);
    // The C library may return null or a fresh block for size 0. In both cases the record of the
    // old block must go, or the dump would report freed memory as a leak.
    void *r = MM_realloc(p, 0, "z.cpp", 2);
    if (r) MM_free(r, "z.cpp", 3);  // a heap may hand back a fresh 0-byte block
    EXPECT_EQ(0u, heap.live_blocks());
    EXPECT_EQ(0u, mm_host_current_bytes());
  }
  EXPECT_TRUE(leak_lines(log).empty());
}

TEST_F(Heap, NewAndDeleteRegisterForeignBlocksWithoutOwningThem) {
  ts_test::LogCapture log;
  int foreign[4] = {};
  {
    ts_test::HeapTracking heap;
    EXPECT_EQ(static_cast<void *>(foreign), MM_new(foreign, sizeof foreign, "n.cpp", 1));
    // A null pointer comes back as null and gets no record, so the count stays at one block of
    // four ints, 16 bytes.
    EXPECT_EQ(nullptr, MM_new(nullptr, 8, "n.cpp", 2));
    EXPECT_EQ(1u, heap.live_blocks());
    EXPECT_EQ(16u, mm_host_current_bytes());
    MM_delete(foreign, "n.cpp", 3);
    EXPECT_EQ(0u, heap.live_blocks());
    EXPECT_EQ(0u, mm_host_current_bytes());
    EXPECT_EQ(0u, log.size());
    // The record is gone after the first delete, so a second one is logged as unknown. The array
    // itself is on the stack and was never the wrapper's to free.
    MM_delete(foreign, "n.cpp", 4);
    EXPECT_EQ(1u, log.count(format("MM_Memory Unable to find malloc on delete: [n.cpp:4] ptr=%p", (void *)foreign)));
  }
  EXPECT_TRUE(leak_lines(log).empty());
}

TEST_F(Heap, TrackingSurvivesConcurrentCallers) {
  ts_test::HeapTracking heap;
  auto work = [](uint32_t seed) {
    std::vector<void *> mine;
    for (uint32_t i = 0; i < 300; ++i) {
      // Sizes run from 8 to 71 bytes and differ between threads. Every third round frees the
      // thread's oldest block, so each thread makes 300 allocations and 100 early frees, and the
      // last 200 blocks go in the loop below.
      mine.push_back(MM_malloc(8 + (seed + i) % 64, "t.cpp", i));
      if (i % 3 == 2) {
        MM_free(mine.front(), "t.cpp", i);
        mine.erase(mine.begin());
      }
    }
    for (void *p : mine) MM_free(p, "t.cpp", 0);
  };
  std::thread a(work, 1), b(work, 2), c(work, 3), d(work, 4);
  a.join();
  b.join();
  c.join();
  d.join();
  EXPECT_EQ(0u, heap.live_blocks());
  EXPECT_EQ(0u, mm_host_current_bytes());
  // The peak depends on how the threads interleave, so only a lower bound can be checked; the live
  // counts must return exactly to zero.
  EXPECT_GT(mm_host_peak_bytes(), 0u);
}

}  // namespace
