// The engine's parameter sub-packet: every row lands in its field, the version check, and
// how several sub-packets and partial packets load.
#include <cstring>
#include <string>
#include <vector>

#include "aue_fixture.h"
#include "host_clock.h"
#include "log_capture.h"

namespace aue_test {
namespace {

/* Every entry of the sub-packet, each with a value of its own. */
const char kAll[] = R"(
  u32 0x0 = 1  u32 0x1 = 0
  bool 0x100 = true  i32 0x101 = 15  i32 0x102 = 3000  i32 0x103 = 200  i32 0x105 = 30  i32 0x104 = 400
  i32 0x106 = 3  f32 0x107 = 0.25  f32 0x109 = 0.125  f32 0x108 = 0.0625  i32 0x10A = 300
  f32 0x10B = 2000  f32 0x10C = 40  f32 0x10D = 7.5
  i32 0x10E = 5
  array 0x110 i32 [1 2 3 4 5 6 7 8 9 10 11 12]
  array 0x111 i32 [0 1 2 3 4 0 1 2 3 4 0 1]
  array 0x10F f32 [0.01 0.02 0.03 0.04 0.05 0.06 0.07 0.08 0.09 0.1 0.05 0.06]
  array 0x113 i32 [1 2 3 4 5]  array 0x114 i32 [4 3 2 1 0]  array 0x112 f32 [0.1 0.2 0.3 0.4 0.5]
  array 0x116 i32 [6 7 8 9 10]  array 0x117 i32 [0 1 0 1 0]  array 0x115 f32 [0.5 0.6 0.7 0.8 0.9]
  i32 0x118 = 45  i32 0x119 = 11  i32 0x11A = 12  i32 0x11B = 13  i32 0x11C = 14  i32 0x11D = 15
  array 0x11F i32 [11 12 1 2 3]  array 0x120 i32 [1 1 1 1 1]  array 0x11E f32 [0.25 0.5 0.75 1 0]
  array 0x122 i32 [5 5 5 5 4]  array 0x123 i32 [2 2 2 2 3]  array 0x121 f32 [0.125 0.25 0.375 0.5 0.625]
  i32 0x124 = 90  i32 0x125 = 21  i32 0x126 = 22  i32 0x127 = 23  i32 0x128 = 24  i32 0x129 = 25
  u8 0x200 = 30  u16 0x201 = 18  u16 0x202 = 26  u16 0x203 = 500  u16 0x204 = 300  i16 0x205 = -12
  u32 0x206 = 4000000000  u32 0x207 = 254  i32 0x208 = 100000  i32 0x209 = 5000  f32 0x20A = 0.375
  u16 0x20B = 2500
)";

// The packet only points into image, which must outlive the call. cfg is not cleared first, so
// fields without a row in the image keep what the caller had in them; several tests below depend
// on that.
uint32_t Load(const std::vector<uint8_t> &image, AueConfig *cfg) {
  const AueParamPacket p = {image.data(), static_cast<uint32_t>(image.size())};
  return AueParseConfigParams(&p, cfg);
}

// The parser tests need no engine, but they use the fixture's virtual clock and its leak checks.
class AueConfigTest : public AueTest {};

TEST_F(AueConfigTest, EveryRowLoadsIntoItsField) {
  // Starts from zero, so a nonzero value found below must have come from the packet.
  AueConfig c{};
  ASSERT_EQ(Load(AueImage(kAll), &c), 0u);
  EXPECT_EQ(c.versionMajor, 1u);
  EXPECT_EQ(c.versionMinor, 0u);
  const AueStrokeCollectConfig &s = c.strokeCollect;
  EXPECT_EQ(s.upsample, 1);
  EXPECT_EQ(s.maxStrokes, 15);
  EXPECT_EQ(s.gestureTimeMs, 3000);
  EXPECT_EQ(s.minStrokeTimeMs, 200);
  EXPECT_EQ(s.frameRate, 30);
  // Ids do not follow the order of the checks: 0x105 is the frame rate and 0x104 the end gap, just
  // as 0x109 feeds maxMissingRatio and 0x108 maxFreqShiftRatio. Distinct values make a swapped
  // pair fail.
  EXPECT_EQ(s.endGapTimeMs, 400);
  EXPECT_EQ(s.filterOrder, 3);
  EXPECT_FLOAT_EQ(s.param107, 0.25f);
  EXPECT_FLOAT_EQ(s.maxMissingRatio, 0.125f);
  EXPECT_FLOAT_EQ(s.maxFreqShiftRatio, 0.0625f);
  EXPECT_EQ(s.tapTimeMs, 300);
  EXPECT_FLOAT_EQ(s.tapDistanceNumerator, 2000.0f);
  EXPECT_FLOAT_EQ(s.tapDistanceDivisor, 40.0f);
  EXPECT_FLOAT_EQ(s.param10D, 7.5f);
  const AueStrokeClassifierConfig &k = c.strokeClassifier;
  EXPECT_EQ(k.classifierGate, 5);
  // Row 0x110 counts from 1 to 12, so element i must be i + 1. Row 0x111 repeats 0 to 4, which
  // puts 4 at index 4 and 1 at index 11.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(k.fixedCheckMiss[i], i + 1);
  EXPECT_EQ(k.fixedStateMiss[4], 4);
  EXPECT_EQ(k.fixedStateMiss[11], 1);
  EXPECT_FLOAT_EQ(k.fixedCheckDist[0], 0.01f);
  EXPECT_FLOAT_EQ(k.fixedCheckDist[9], 0.1f);
  // Each group of three arrays uses consecutive ids in the order checkDist, checkMiss, stateMiss.
  // For recogSingle these are 0x112, 0x113 and 0x114, although the text above lists the distances
  // last.
  EXPECT_EQ(k.recogSingle.checkMiss[4], 5);
  EXPECT_EQ(k.recogSingle.stateMiss[0], 4);
  EXPECT_FLOAT_EQ(k.recogSingle.checkDist[2], 0.3f);
  EXPECT_EQ(k.recogMulti.checkMiss[0], 6);
  EXPECT_EQ(k.recogMulti.stateMiss[3], 1);
  EXPECT_FLOAT_EQ(k.recogMulti.checkDist[4], 0.9f);
  EXPECT_EQ(k.recogPrivate.angleTol, 45);
  EXPECT_EQ(k.recogPrivate.lengthTolFixed, 11);
  EXPECT_EQ(k.recogPrivate.angleMissPct, 12);
  EXPECT_EQ(k.recogPrivate.directionMissPct, 13);
  EXPECT_EQ(k.recogPrivate.lengthTolCustom, 14);
  EXPECT_EQ(k.recogPrivate.privateWord1, 15);
  EXPECT_EQ(k.trngSingle.checkMiss[1], 12);
  EXPECT_EQ(k.trngSingle.stateMiss[4], 1);
  EXPECT_FLOAT_EQ(k.trngSingle.checkDist[3], 1.0f);
  EXPECT_EQ(k.trngMulti.checkMiss[4], 4);
  EXPECT_EQ(k.trngMulti.stateMiss[4], 3);
  EXPECT_FLOAT_EQ(k.trngMulti.checkDist[1], 0.25f);
  // The training block has the same layout as recogPrivate but uses 90 and 21 to 25 instead of 45
  // and 11 to 15, so rows that land in the wrong block are noticed.
  EXPECT_EQ(k.trngPrivate.angleTol, 90);
  EXPECT_EQ(k.trngPrivate.lengthTolFixed, 21);
  EXPECT_EQ(k.trngPrivate.angleMissPct, 22);
  EXPECT_EQ(k.trngPrivate.directionMissPct, 23);
  EXPECT_EQ(k.trngPrivate.lengthTolCustom, 24);
  EXPECT_EQ(k.trngPrivate.privateWord1, 25);
  const AueHandBioConfig &h = c.handBio;
  EXPECT_EQ(h.frameRate, 30);
  EXPECT_EQ(h.rows, 18);
  EXPECT_EQ(h.cols, 26);
  EXPECT_EQ(h.stillTimeMs, 500);
  EXPECT_EQ(h.accumTimeMs, 300);
  // The negative threshold and the 4000000000 below, which is above the signed 32-bit limit of
  // 2147483647, show that each row keeps its signedness.
  EXPECT_EQ(h.nodeThreshold, -12);
  EXPECT_EQ(h.param206, 4000000000u);
  EXPECT_EQ(h.nodePitch, 254u);
  EXPECT_EQ(h.minEnergy, 100000);
  EXPECT_EQ(h.maxMotion, 5000);
  EXPECT_FLOAT_EQ(h.matchThreshold, 0.375f);
  EXPECT_EQ(h.runTimeoutMs, 2500);
}

TEST_F(AueConfigTest, AVersionOtherThanOnePointZeroLoadsTheFieldsAndFails) {
  AueConfig c{};
  ts_test::LogCapture log;
  // The major version matches and only the minor one differs, which is enough to fail. Since
  // maxStrokes is 7 afterwards, a result of 1 does not mean that the record is unchanged.
  EXPECT_EQ(Load(AueImage("u32 0x0 = 1 u32 0x1 = 1 i32 0x101 = 7"), &c), 1u);
  EXPECT_EQ(c.strokeCollect.maxStrokes, 7);
  EXPECT_EQ(log.level_of("AUE Config version mismatch! Expected 1.0, got 1.1"), PYM_LEVEL_ERROR);
  EXPECT_EQ(log.count("AueParseConfigParams() : loading configuration failed!"), 1u);
}

TEST_F(AueConfigTest, SubPacketsLoadInOrderUntilOneIsRefused) {
  AueConfig c{};
  // The middle sub-packet has another id, and its 9 would break the version check if it were
  // loaded. The last one has no version rows; the record still holds 1.0 from the first.
  const std::vector<uint8_t> both =
      Image({{AUE_CFG_SUBPKT_ID, "u32 0x0 = 1 u32 0x1 = 0 i32 0x101 = 3"}, {0xC100, "u32 0x0 = 9"},
             {AUE_CFG_SUBPKT_ID, "i32 0x101 = 4"}});
  EXPECT_EQ(Load(both, &c), 0u);
  EXPECT_EQ(c.strokeCollect.maxStrokes, 4) << "the second one overrides";

  AueConfig d{};
  // The first sub-packet puts major version 2 in the record and is refused, which ends the load.
  // Had the loop gone on, maxStrokes would be 4.
  const std::vector<uint8_t> refusedFirst =
      Image({{AUE_CFG_SUBPKT_ID, "u32 0x0 = 2 i32 0x101 = 3"}, {AUE_CFG_SUBPKT_ID, "u32 0x0 = 1 i32 0x101 = 4"}});
  EXPECT_EQ(Load(refusedFirst, &d), 1u);
  EXPECT_EQ(d.strokeCollect.maxStrokes, 3) << "the second one is not read";
}

TEST_F(AueConfigTest, APacketWithOnlyTheMatchThresholdChangesOnlyThatField) {
  AueConfig before{};
  ASSERT_EQ(Load(AueImage(kAll), &before), 0u);
  AueConfig after = before;
  ASSERT_EQ(Load(AueImage("f32 0x20A = 0.5"), &after), 0u);
  EXPECT_FLOAT_EQ(after.handBio.matchThreshold, 0.5f);
  // Puts back the one field that was meant to change, so the byte comparison catches a write to
  // any other field without naming them all.
  after.handBio.matchThreshold = before.handBio.matchThreshold;
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
}

TEST_F(AueConfigTest, ImagesWithoutAUsableAueSubPacket) {
  AueConfig c{};
  // A marker value: it must still be 9 after an image that has no AUE sub-packet.
  c.strokeCollect.maxStrokes = 9;
  ts_test::LogCapture log;
  EXPECT_EQ(Load(Image({{0xC100, "u32 0x0 = 1"}}), &c), 0u) << "nothing to load is no failure";
  EXPECT_EQ(c.strokeCollect.maxStrokes, 9);
  EXPECT_EQ(log.count("AueParseConfigParams(): configuration loaded succesfully."), 1u);

  EXPECT_EQ(AueParseConfigParams(nullptr, &c), 1u);
  EXPECT_EQ(log.count("AueParseConfigParams() : AUE Params pkt is NULL"), 1u);
  const std::vector<uint8_t> garbage(40, 0x5A);
  EXPECT_EQ(Load(garbage, &c), 1u);
  EXPECT_EQ(log.count("AueParseConfigParams() : cannot get sub-packet table!"), 1u);
  EXPECT_EQ(Load(AueImage(""), &c), 1u) << "an empty AUE sub-packet";
  /* A value outside its range is stored after the loader's line: the user cases check. */
  EXPECT_EQ(Load(AueImage("u32 0x0 = 1 u32 0x1 = 0 i32 0x101 = 40"), &c), 0u);
  // 40 is outside the row's range, yet the load returns 0 and keeps it. A caller cannot take a
  // successful load as proof that values are in range.
  EXPECT_EQ(c.strokeCollect.maxStrokes, 40);
  EXPECT_GE(log.count("\t\tOut of bounds"), 1u);
}

TEST_F(AueConfigTest, EachLoadedSubPacketIsFollowedByTheBusyWaits) {
  AueConfig c{};
  // SetUp made this clock virtual, so the difference reflects time charged to the clock and not
  // the speed of the machine.
  const uint64_t t0 = host_clock_now_ns();
  // The first sub-packet sets only the major version; the minor one is already 0 in the zeroed
  // record, so the version check passes and both sub-packets load.
  ASSERT_EQ(Load(Image({{AUE_CFG_SUBPKT_ID, "u32 0x0 = 1"}, {AUE_CFG_SUBPKT_ID, "u32 0x1 = 0"}}), &c), 0u);
  // Two sub-packets at 1100 x 1000 ns each make 2,200,000 ns, or 2.2 ms. The upper bound allows
  // another 10,000 ns, too little for a third wait.
  EXPECT_GE(host_clock_now_ns() - t0, 2u * 1100u * 1000u);
  EXPECT_LT(host_clock_now_ns() - t0, 2u * 1100u * 1000u + 10000u);
}

TEST_F(AueConfigTest, UcInitAndSetParamHandTheLoadedRecordToTheUserCase) {
  const uint32_t aue = OpenEngine();
  // This first image reaches the user case through hbInit, so it does not add to the hbSetParam
  // count of 2 checked at the end.
  const uint32_t hand = InitUc(aue, 1);
  const std::vector<uint8_t> image = AueImage(kAll);
  ASSERT_EQ(touch_client_AUE_UcSetParam(conn_, hand, image.data(), static_cast<uint32_t>(image.size())), 0);
  EXPECT_EQ(fakeuc::seen().config.handBio.runTimeoutMs, 2500);
  /* A refused packet does not stop the command: the user case gets the record as it is. */
  const std::vector<uint8_t> refused = AueImage("u32 0x0 = 3 u16 0x20B = 3000");
  ASSERT_EQ(touch_client_AUE_UcSetParam(conn_, hand, refused.data(), static_cast<uint32_t>(refused.size())), 0);
  // The refused packet has major version 3, but its 0x20B row was stored before the check failed,
  // so the user case sees 3000 in place of 2500.
  EXPECT_EQ(fakeuc::seen().config.handBio.runTimeoutMs, 3000);
  EXPECT_EQ(fakeuc::count("hbSetParam"), 2u);
  CloseEngine(aue);
}

}  // namespace
}  // namespace aue_test
