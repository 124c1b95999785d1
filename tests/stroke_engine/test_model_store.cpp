/* The custom-gesture model store: the stored format and Manager. */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "ModelStore.h"
#include "engine_support.h"

namespace {

// These tests pin down how trained gestures are laid out in the caller's buffer and how the
// Manager singleton writes, reads and clears its five slots. Tests on the fixture write through
// the store and then look at the bound model directly, so a change of layout or copy range shows
// up. A slot counts as defined when its flag is set and its stroke count lies within 1 to 15. The
// last test takes the buffer away.
TEST(ModelStoreFormat, OffsetsAreThoseOfTheStoredBuffer) {
  // The parts add up without gaps: 20 bytes ahead of the HMMs, 5 * 1216 = 6080 for these and 5 *
  // 284 = 1420 for the containers give 7520.
  EXPECT_EQ(7520u, sizeof(TrainedModelType));
  EXPECT_EQ(20u + 1216u * 4, offsetof(TrainedModelType, hmm) + 4 * sizeof(HMMParamSetFLOAT));
  /* Slot 4's container ends exactly at the end of the buffer. */
  EXPECT_EQ(7520u, offsetof(TrainedModelType, arc) + 5 * sizeof(CustGestVarContainer));
  EXPECT_EQ(6100u + 284u * 4, offsetof(TrainedModelType, arc) + 4 * sizeof(CustGestVarContainer));
  // pi, A and B come first: 16 + 64 + 1024 = 1104 bytes of floats.
  EXPECT_EQ(1104u, offsetof(HMMParamSetFLOAT, medians));
  EXPECT_EQ(1120u, offsetof(HMMParamSetFLOAT, checkPoints));
  EXPECT_EQ(252u, offsetof(CustGestVarContainer, sequence));
}

class Store : public ::testing::Test {
 protected:
  engine_test::BoundModel bound;
  TrainedModelType &model = bound.model;
  Manager &store = Manager::instance();
};

TEST_F(Store, AZeroFilledBufferHasEverySlotFree) {
  for (int s = 0; s < 5; ++s) EXPECT_EQ(0, store.IsGestDefined(s)) << s;
}

TEST_F(Store, TheHmmIsStoredInSinglePrecisionAndMarksTheSlot) {
  std::unique_ptr<HMMParamSet> p(new HMMParamSet());
  p->pi[0] = 1.0 / 3.0;
  p->A[1][2] = 0.1;
  p->B[63][3] = 2.5e-17;
  p->medians[2] = 0.125f;
  p->checkPoints[11][1] = 0.75f;
  CustGestVarContainer one{};
  one.numStrokes = 1;
  // The container goes in as well because a slot with a stroke count of 0 is reported as free even
  // when its flag is set.
  store.SetARCModel(2, &one);
  store.SetHMMModel(2, p.get());
  EXPECT_EQ(1, model.defined[2]);
  EXPECT_EQ(1, store.IsGestDefined(2));
  // Reading raw bytes at literal offsets checks the format itself; going through the struct
  // members would hide a shifted field.
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&model);
  float v;
  std::memcpy(&v, bytes + 20 + 1216 * 2 + 0, 4);
  EXPECT_EQ(static_cast<float>(1.0 / 3.0), v);
  std::memcpy(&v, bytes + 20 + 1216 * 2 + 16 + 4 * (4 * 1 + 2), 4);
  EXPECT_EQ(0.1f, v);
  // B[63][3] is the last float of B: 80 + 4 * 255 = 1100, just before medians at 1104.
  std::memcpy(&v, bytes + 20 + 1216 * 2 + 80 + 4 * (4 * 63 + 3), 4);
  EXPECT_EQ(2.5e-17f, v);
  std::memcpy(&v, bytes + 20 + 1216 * 2 + 1104 + 8, 4);
  EXPECT_EQ(0.125f, v);
  std::memcpy(&v, bytes + 20 + 1216 * 2 + 1120 + 4 * 23, 4);
  EXPECT_EQ(0.75f, v);
  HMMParamSetFLOAT back;
  store.GetHMMModel(2, back);
  EXPECT_EQ(0, std::memcmp(&back, &model.hmm[2], sizeof back));
}

TEST_F(Store, AOneStrokeContainerLeavesTheOlderStrokesInPlace) {
  CustGestVarContainer three{};
  three.numStrokes = 3;
  three.meanLength = 4.0f;
  for (int i = 0; i < 3; ++i) {
    three.strokeAngle[i] = 10.0f + i;
    three.strokeLength[i] = 1.0f + i;
    three.relPos[i] = StrokeRelativePos{1, -1};
    three.sequence[i] = StrokeSequence{-1, 1};
  }
  store.SetARCModel(1, &three);
  // The container passed in had slot 0, so the 1 comes from the index argument.
  EXPECT_EQ(1, model.arc[1].slot);
  CustGestVarContainer one{};
  one.numStrokes = 1;
  one.meanLength = 2.0f;
  one.strokeLength[0] = 2.0f;
  one.strokeAngle[0] = 99.0f;
  store.SetARCModel(1, &one);
  EXPECT_EQ(1, model.arc[1].numStrokes);
  EXPECT_EQ(2.0f, model.arc[1].strokeLength[0]);
  // Angles, positions and directions still belong to the three-stroke gesture; a one-stroke write
  // replaces the count, the mean length and the first stroke length.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(10.0f + i, model.arc[1].strokeAngle[i]);
    EXPECT_EQ(1, model.arc[1].relPos[i].x);
    EXPECT_EQ(-1, model.arc[1].sequence[i].x);
  }
  CustGestVarContainer got{};
  // A marker value shows whether the read touches the angle; the stored one is 10.
  got.strokeAngle[0] = -5.0f;
  store.GetARCModel(1, got);
  EXPECT_EQ(1, got.slot);
  EXPECT_EQ(1, got.numStrokes);
  EXPECT_EQ(2.0f, got.meanLength);
  EXPECT_EQ(2.0f, got.strokeLength[0]);
  EXPECT_EQ(-5.0f, got.strokeAngle[0]);  // only the length of a one-stroke gesture is read back
}

TEST_F(Store, ResetClearsTheSlotButNotItsPositionsAndDirections) {
  CustGestVarContainer two{};
  two.numStrokes = 2;
  two.relPos[0] = StrokeRelativePos{1, 1};
  two.sequence[1] = StrokeSequence{1, -1};
  two.strokeAngle[1] = 45.0f;
  store.SetARCModel(4, &two);
  std::unique_ptr<HMMParamSet> p(new HMMParamSet());
  p->B[0][0] = 1.0;
  store.SetHMMModel(4, p.get());
  ASSERT_EQ(1, store.IsGestDefined(4));
  store.ResetModel(4, true);
  EXPECT_EQ(0, store.IsGestDefined(4));
  EXPECT_EQ(0.0f, model.hmm[4].B[0][0]);
  EXPECT_EQ(0, model.arc[4].numStrokes);
  EXPECT_EQ(0.0f, model.arc[4].strokeAngle[1]);
  // Positions and directions survive the reset, so stale values can remain in a free slot and the
  // stroke count has to be checked first.
  EXPECT_EQ(1, model.arc[4].relPos[0].x);
  EXPECT_EQ(-1, model.arc[4].sequence[1].y);
}

TEST_F(Store, AStoredStrokeCountOutsideTheFormatLeavesTheSlotEmpty) {
  /* The buffer comes back from the application processor: a count beyond the 15 stroke entries
   * must neither be used as a loop bound nor make the slot usable. */
  model.defined[0] = 1;
  model.arc[0].numStrokes = 1000;
  model.defined[1] = 1;
  model.arc[1].numStrokes = 0;
  model.defined[2] = 1;
  model.arc[2].numStrokes = 15;
  EXPECT_EQ(0, store.IsGestDefined(0));
  EXPECT_EQ(0, store.IsGestDefined(1));
  EXPECT_EQ(1, store.IsGestDefined(2));
  // The target has room for one container, so copying 1000 entries would run past the allocation.
  std::unique_ptr<CustGestVarContainer[]> guard(new CustGestVarContainer[1]());
  store.GetARCModel(0, guard[0]);
  // The count is handed back unclamped and must not serve a caller as a loop bound.
  EXPECT_EQ(1000, guard[0].numStrokes);
  CustGestVarContainer src{};
  src.numStrokes = 70;
  store.SetARCModel(3, &src);  // copies at most 15 strokes
  EXPECT_EQ(70, model.arc[3].numStrokes);
}

TEST(StoreWithoutBuffer, EveryOperationIsHarmless) {
  Manager &store = Manager::instance();
  // The singleton keeps this null pointer after the test, so later users must bind a buffer of
  // their own.
  store.SetModelPtr(nullptr);
  EXPECT_EQ(0, store.IsGestDefined(0));
  HMMParamSet p{};
  store.SetHMMModel(0, &p);
  CustGestVarContainer c{};
  c.numStrokes = 5;
  store.SetARCModel(0, &c);
  store.GetARCModel(0, c);
  EXPECT_EQ(5, c.numStrokes);
  store.ResetAllModels(false);
  EXPECT_EQ(&store, &Manager::instance());
}

}  // namespace
