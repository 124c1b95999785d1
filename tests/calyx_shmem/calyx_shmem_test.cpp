/*
 * Maps regions shared by an application side and a DSP side, and checks that both addresses reach
 * the same bytes. A region goes through map, add reference, release and unmap in that order, and
 * unmapping is refused while references remain. Mappings, counters and planned failures are
 * process-wide state, so the fixture resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "calyx_shmem.h"
#include "pym.h"

namespace {

class Shmem : public ::testing::Test {
 protected:
  void SetUp() override { calyx_shmem_reset(); }
  void TearDown() override { calyx_shmem_reset(); }
};

TEST_F(Shmem, RegionIsSeenAtTwoDifferentAddresses) {
  uint64_t apps = 0, dsp = 0;
  ASSERT_EQ(host_mem_request_map64(0, 0, 0, 0, 8192, &apps, &dsp), 0);
  ASSERT_NE(apps, 0u);
  ASSERT_NE(dsp, 0u);
  EXPECT_NE(apps, dsp);
  auto *d = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(dsp));
  auto *a = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(apps));
  std::memset(d, 0x5A, 8192);
  // Marking the last byte separately shows that the full 8192 bytes are shared, not just the
  // start.
  d[8191] = 0x11;
  EXPECT_EQ(a[0], 0x5A);
  EXPECT_EQ(a[8191], 0x11);
  a[100] = 0x22;
  EXPECT_EQ(d[100], 0x22);
  ASSERT_EQ(host_mem_request_unmap64(dsp, 8192), 0);
}

TEST_F(Shmem, ReferencesAreCountedAndLeaksReported) {
  uint64_t apps = 0, dsp = 0;
  ASSERT_EQ(host_mem_request_map64(3, 0, 0, 0, 4096, &apps, &dsp), 0);
  ASSERT_EQ(dsp_addref_mmap(dsp, 4096, 0), 0);
  ASSERT_EQ(dsp_addref_mmap(dsp, 4096, 0), 0);
  EXPECT_EQ(calyx_shmem_live_refs(), 2u);
  EXPECT_NE(host_mem_request_unmap64(dsp, 4096), 0) << "refused while referenced";
  EXPECT_NE(dsp_addref_mmap(dsp, 100, 0), 0) << "size must match";
  EXPECT_NE(dsp_release_mmap(apps, 4096), 0) << "the application-side address is not the DSP's";
  ASSERT_EQ(dsp_release_mmap(dsp, 4096), 0);
  pym_host_capture_start();
  pym_host_capture_clear();
  // The report counts regions, not references, and frees nothing: the release and unmap below
  // still succeed.
  EXPECT_EQ(calyx_shmem_report_leaks(), 1u);
  EXPECT_EQ(pym_host_capture_count_containing("leaked region of 4096 bytes (heap 3)"), 1u);
  pym_host_capture_stop();
  ASSERT_EQ(dsp_release_mmap(dsp, 4096), 0);
  EXPECT_NE(dsp_release_mmap(dsp, 4096), 0) << "no reference left";
  ASSERT_EQ(host_mem_request_unmap64(dsp, 4096), 0);
  EXPECT_NE(host_mem_request_unmap64(dsp, 4096), 0) << "already unmapped";
  EXPECT_EQ(calyx_shmem_report_leaks(), 0u);
  calyx_shmem_counts c;
  calyx_shmem_get_counts(&c);
  EXPECT_EQ(c.maps, 1u);
  EXPECT_EQ(c.addrefs, 2u);
  EXPECT_EQ(c.releases, 2u);
  EXPECT_EQ(c.unmaps, 1u);
  // The five refusals are the unmap while referenced, the wrong size, the application-side
  // address, the release without a reference and the second unmap. The other counters include
  // successful calls only.
  EXPECT_EQ(c.refused, 5u);
}

TEST_F(Shmem, BadRequestsAreRefused) {
  uint64_t apps = 0, dsp = 0;
  // Each row spoils one thing: the length, the heap number, the input address or the output
  // pointers.
  struct {
    int heap;
    uint64_t vin;
    int64_t len;
    bool outs;
  } cases[] = {{0, 0, 0, true}, {0, 0, -4096, true}, {-1, 0, 4096, true},
               {1001, 0, 4096, true}, {0, 0x1000, 4096, true}, {0, 0, 4096, false}};
  for (const auto &c : cases) {
    EXPECT_NE(host_mem_request_map64(c.heap, 0, 0, c.vin, c.len, c.outs ? &apps : nullptr, c.outs ? &dsp : nullptr), 0)
        << c.heap << " " << c.len;
  }
  EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
  calyx_shmem_fail_next(CALYX_SHMEM_OP_MAP, 1);
  EXPECT_NE(host_mem_request_map64(0, 0, 0, 0, 4096, &apps, &dsp), 0);
  ASSERT_EQ(host_mem_request_map64(0, 0, 0, 0, 4096, &apps, &dsp), 0);
  calyx_shmem_fail_next(CALYX_SHMEM_OP_UNMAP, 1);
  // A failed unmap leaves the region mapped, so the retry succeeds.
  EXPECT_NE(host_mem_request_unmap64(dsp, 4096), 0);
  EXPECT_EQ(host_mem_request_unmap64(dsp, 4096), 0);
}

TEST_F(Shmem, ConcurrentMapsStayDistinct) {
  std::vector<std::thread> ts;
  // Sized before the threads start; each thread writes only its own element, so no lock is needed.
  std::vector<uint64_t> dsps(8);
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([i, &dsps] {
      uint64_t a = 0;
      ASSERT_EQ(host_mem_request_map64(0, 0, 0, 0, 4096, &a, &dsps[i]), 0);
      ASSERT_EQ(dsp_addref_mmap(dsps[i], 4096, 0), 0);
      reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(dsps[i]))[0] = static_cast<uint8_t>(i);
    });
  for (auto &t : ts) t.join();
  EXPECT_EQ(calyx_shmem_live_mappings(), 8u);
  for (int i = 0; i < 8; ++i) {
    // Had two mappings shared memory, one thread's number would have overwritten another's.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(dsps[i]))[0], i);
    ASSERT_EQ(dsp_release_mmap(dsps[i], 4096), 0);
    ASSERT_EQ(host_mem_request_unmap64(dsps[i], 4096), 0);
  }
  EXPECT_EQ(calyx_shmem_live_refs(), 0u);
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
