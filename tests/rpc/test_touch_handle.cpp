// The table of live objects behind the handles the client holds.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "calyx_grant.h"
#include "touch_handle.h"

namespace {

// One integer per kind stands in for an object, since only the pointers are compared. The order
// matters: the lookups run while both ids are live, then ida is removed and tried again as a stale
// id.
TEST(TouchHandle, AnIdNamesItsObjectOnlyForItsKindAndConnection) {
  int a = 0, b = 0;
  const uint32_t ida = touch_handle_add(TOUCH_HANDLE_FWK, &a, 7);
  const uint32_t idb = touch_handle_add(TOUCH_HANDLE_AUE, &b, 7);
  ASSERT_NE(0u, ida);
  ASSERT_NE(0u, idb);
  EXPECT_NE(ida, idb);
  EXPECT_EQ(&a, touch_handle_get(TOUCH_HANDLE_FWK, ida, 7));
  EXPECT_EQ(nullptr, touch_handle_get(TOUCH_HANDLE_AUE, ida, 7)) << "other kind";
  EXPECT_EQ(nullptr, touch_handle_get(TOUCH_HANDLE_FWK, ida, 8)) << "other connection";
  EXPECT_EQ(nullptr, touch_handle_get(TOUCH_HANDLE_FWK, 0, 7));
  // A remove with the wrong connection returns 1 and must leave the entry in place; the next line
  // proves it by removing the same id with 0.
  EXPECT_EQ(1, touch_handle_remove(TOUCH_HANDLE_FWK, ida, 8));
  EXPECT_EQ(0, touch_handle_remove(TOUCH_HANDLE_FWK, ida, 7));
  EXPECT_EQ(nullptr, touch_handle_get(TOUCH_HANDLE_FWK, ida, 7)) << "stale";
  EXPECT_EQ(1, touch_handle_remove(TOUCH_HANDLE_FWK, ida, 7));
  EXPECT_EQ(0u, touch_handle_add(TOUCH_HANDLE_FWK, nullptr, 7));
  // Emptying the table here matters to the other tests, which fill it to capacity or expect a
  // count of 0.
  EXPECT_EQ(0, touch_handle_remove(TOUCH_HANDLE_AUE, idb, 7));
}

TEST(TouchHandle, IdsAreNotHandedOutAgainAndTheTableHasABound) {
  int objects[TOUCH_HANDLE_CAPACITY];
  std::set<uint32_t> seen;
  for (int round = 0; round < 3; ++round) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < TOUCH_HANDLE_CAPACITY; ++i) {
      const uint32_t id = touch_handle_add(TOUCH_HANDLE_AUE_UC, &objects[i], 1);
      ASSERT_NE(0u, id);
      // The set outlives the rounds, so an id from an earlier round that comes back after its
      // removal fails here too.
      EXPECT_TRUE(seen.insert(id).second) << "id " << id << " reused";
      ids.push_back(id);
    }
    int extra = 0;
    EXPECT_EQ(0u, touch_handle_add(TOUCH_HANDLE_AUE_UC, &extra, 1)) << "full";
    for (uint32_t id : ids) EXPECT_EQ(0, touch_handle_remove(TOUCH_HANDLE_AUE_UC, id, 1));
  }
  EXPECT_EQ(0u, touch_handle_count());
}

TEST(TouchHandle, ConnectionsAreDistinctAndCarryTheirGrant) {
  const uint64_t a = touch_conn_new_id(), b = touch_conn_new_id();
  EXPECT_NE(0u, a);
  EXPECT_NE(a, b);
  EXPECT_EQ(0, calyx_conn_granted_level(a));
  EXPECT_EQ(0, calyx_conn_grant(a, 255));
  EXPECT_EQ(255, calyx_conn_granted_level(a));
  EXPECT_EQ(0, calyx_conn_granted_level(b));
  calyx_conn_revoke(a);
  EXPECT_EQ(0, calyx_conn_granted_level(a));
  EXPECT_EQ(1, calyx_conn_grant(0, 255));
}

// Remote calls arrive on several threads at once.
TEST(TouchHandle, ConcurrentAddLookupAndRemoveKeepEveryObjectItsOwn) {
  // The workers only count mismatches; the total is checked once they have been joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      int objects[8];
      for (int round = 0; round < 500; ++round) {
        uint32_t ids[8];
        // Connection 100 + t differs for each thread, and the four hold at most 4 * 8 = 32 handles
        // at once; a table smaller than that could return 0, which counts as wrong.
        for (int i = 0; i < 8; ++i) ids[i] = touch_handle_add(TOUCH_HANDLE_FWK, &objects[i], 100 + t);
        for (int i = 0; i < 8; ++i)
          if (ids[i] == 0 || touch_handle_get(TOUCH_HANDLE_FWK, ids[i], 100 + t) != &objects[i]) ++wrong;
        for (int i = 0; i < 8; ++i)
          if (touch_handle_remove(TOUCH_HANDLE_FWK, ids[i], 100 + t) != 0) ++wrong;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(0u, touch_handle_count());
}

}  // namespace
