/*
 * Puts the hypothesis store into the states the detection tests need. One helper marks a zeroed
 * record as created. The other runs a throwaway store through create, add, select and destroy,
 * relying on the selected threshold staying readable through vexa_multhype_noiseLev after that
 * store is gone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "store_setup.h"
#include "vexa_multhype.h"

namespace detection_test {

void make_store(vexa_multhype_record *store) {
  std::memset(store, 0, sizeof(*store));
  store->magic = VEXA_MULTHYPE_MAGIC;
}

void select_noise_level(int32_t levelThr) {
  static const vexa_cfg_hypotheses group = {0, 0};
  vexa_multhype_record *store = new vexa_multhype_record();
  if (vexa_multhype_create(store, &group) == 0) {
    // With a single hypothesis in the store, index 0 is the expected selection.
    ASSERT_EQ(vexa_multhype_add(store, 0, 1, levelThr, 1, 1, VEXA_HYP_LONGEST_RUN, levelThr), 0);
    store->nProcessed = 1;
    /* One active touch: the selection keeps the hypothesis; none: it starts over at 0. */
    store->maps[store->hypMapIdx[0]].nActive = levelThr != 0 ? 1u : 0u;
    int32_t selected = -1;
    EXPECT_EQ(vexa_multhype_select(store, &selected, 0, nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(selected, 0);
    vexa_multhype_destroy(store);
  }
  delete store;
  EXPECT_EQ(vexa_multhype_noiseLev(), levelThr);
}

}  // namespace detection_test
