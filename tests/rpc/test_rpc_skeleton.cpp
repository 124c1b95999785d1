// The skeleton's checks, on raw argument arrays: what does not fit a method ends with 14
// (or 20) before any implementation runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Calyx_Touch.h"
#include "rpc_spy.h"

namespace {

// A well-formed call of one method, built from its layout: every sequence carries kCount
// elements, every buffer is its own heap block, so ASan sees any byte read past it.
struct RawCall {
  static constexpr uint32_t kCount = 3;
  uint32_t method;
  uint32_t scalars;
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  std::vector<remote_arg> args;

  explicit RawCall(uint32_t m) : method(m) {
    const slim_method &d = Calyx_Touch_slim.methods[m];
    scalars = d.scalars | ((m < REMOTE_METHOD_EXTENDED ? m : REMOTE_METHOD_EXTENDED) << 24);
    args.resize(REMOTE_SCALARS_LENGTH(scalars));
    const uint32_t nIn = REMOTE_SCALARS_INBUFS(scalars);
    if (d.primInLen) set_buffer(0, d.primInLen);
    if (d.primOutLen) set_buffer(nIn, d.primOutLen);
    if (m >= REMOTE_METHOD_EXTENDED) put_u32(0, m);
    for (uint32_t i = 0; i < d.nParams; ++i) {
      const slim_param &p = d.params[i];
      if (p.type == SLIM_TYPE_SEQ) {
        put_u32(static_cast<uint32_t>(p.offset), kCount);
        set_buffer(p.buffer, kCount * p.elemSize);
      } else if (p.type == SLIM_TYPE_STRING) {
        put_u32(static_cast<uint32_t>(p.offset), 4);
        set_buffer(p.buffer, 4);
        std::memcpy(args[p.buffer].buf.pv, "uri", 4);
      }
    }
  }
  void set_buffer(uint32_t index, uint32_t len) {
    blocks.emplace_back(new uint8_t[len ? len : 1]());
    args.at(index).buf = {blocks.back().get(), len};
  }
  void put_u32(uint32_t off, uint32_t v) {
    auto *p = static_cast<uint8_t *>(args[0].buf.pv) + off;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  int invoke() { return Calyx_Touch_skel_invoke(1, scalars, args.data()); }
};

class RpcSkeleton : public ::testing::Test {
 protected:
  void SetUp() override { spy_reset(); }
};

TEST_F(RpcSkeleton, DescriptorDescribesFortyTwoMethodsWithoutInterfaceIds) {
  EXPECT_EQ(42u, Calyx_Touch_slim.nMethods);
  EXPECT_EQ(0u, Calyx_Touch_slim.nIIds);
  EXPECT_STREQ("open", Calyx_Touch_slim.methods[0].name);
  EXPECT_STREQ("ORVA_GetTouchEvent", Calyx_Touch_slim.methods[12].name);
  EXPECT_EQ(1872u, Calyx_Touch_slim.methods[12].primOutLen);
  EXPECT_STREQ("AUE_UcTrySymbol", Calyx_Touch_slim.methods[41].name);
  EXPECT_EQ(REMOTE_SCALARS_MAKE(0, 3, 2), Calyx_Touch_slim.methods[19].scalars);
}

// For every method: the well-formed call goes through, and each way of not fitting it
// (a count of the scalars word, a short primary buffer, a sequence longer than its buffer)
// is refused with 14 before anything is called.
TEST_F(RpcSkeleton, EveryMismatchOfEveryMethodIsRefusedWithoutACall) {
  for (uint32_t m = 0; m < CALYX_TOUCH_METHOD_COUNT; ++m) {
    const slim_method &d = Calyx_Touch_slim.methods[m];
    SCOPED_TRACE(d.name);
    {
      RawCall ok(m);
      g_spy.calls.clear();
      const int r = ok.invoke();
      EXPECT_NE(REMOTE_EBADPARM, r);
      EXPECT_NE(REMOTE_EUNSUPPORTED, r);
    }
    const size_t before = g_spy.calls.size();
    for (int shift : {16, 8, 4, 0}) {
      for (int delta : {-1, 1}) {
        RawCall c(m);
        const uint32_t field = (c.scalars >> shift) & (shift == 16 || shift == 8 ? 0xFFu : 0xFu);
        if (delta < 0 && field == 0) continue;
        c.scalars = (c.scalars & ~((shift == 16 || shift == 8 ? 0xFFu : 0xFu) << shift)) |
                    ((field + static_cast<uint32_t>(delta)) << shift);
        c.args.resize(c.args.size() + 1); // the runtime would pass as many entries as counted
        SCOPED_TRACE(testing::Message() << "count at bit " << shift << " by " << delta);
        EXPECT_EQ(REMOTE_EBADPARM, c.invoke());
      }
    }
    if (d.primInLen > (m >= REMOTE_METHOD_EXTENDED ? 4u : 0u)) {
      RawCall c(m);
      c.args[0].buf.nLen -= 1;
      EXPECT_EQ(REMOTE_EBADPARM, c.invoke()) << "short primary input";
    }
    if (d.primOutLen) {
      RawCall c(m);
      c.args[REMOTE_SCALARS_INBUFS(c.scalars)].buf.nLen -= 1;
      EXPECT_EQ(REMOTE_EBADPARM, c.invoke()) << "short primary output";
    }
    for (uint32_t i = 0; i < d.nParams; ++i) {
      const slim_param &p = d.params[i];
      if (p.type != SLIM_TYPE_SEQ) continue;
      RawCall c(m);
      c.put_u32(static_cast<uint32_t>(p.offset), RawCall::kCount + 1);
      EXPECT_EQ(REMOTE_EBADPARM, c.invoke()) << p.name << " longer than its buffer";
    }
    EXPECT_EQ(before, g_spy.calls.size()) << "an implementation ran on a refused call";
  }
}

TEST_F(RpcSkeleton, TouchEventOutputOfOneByteLessIsRefused) {
  RawCall c(CALYX_TOUCH_ORVA_GetTouchEvent);
  c.args[1].buf.nLen = 1871;
  EXPECT_EQ(REMOTE_EBADPARM, c.invoke());
  EXPECT_EQ(0u, spy_count("Orva_GetTouchEvent"));
}

// The sum of the counts would do (3 >= 2), but the array holds three input entries and no
// output: treating the third as the primary output would read past the array.
TEST_F(RpcSkeleton, TouchEventWithThreeInputsAndNoOutputIsRefused) {
  uint8_t in[4] = {};
  uint8_t a[8] = {}, b[8] = {};
  std::unique_ptr<remote_arg[]> args(new remote_arg[3]);
  args[0].buf = {in, 4};
  args[1].buf = {a, 8};
  args[2].buf = {b, 8};
  EXPECT_EQ(REMOTE_EBADPARM,
            Calyx_Touch_skel_invoke(1, REMOTE_SCALARS_MAKE(CALYX_TOUCH_ORVA_GetTouchEvent, 3, 0), args.get()));
  EXPECT_EQ(0u, g_spy.calls.size());
}

// 0x40000001 i32 elements are 0x100000004 bytes: in 32 bits that would wrap to 4.
TEST_F(RpcSkeleton, ElementCountWhoseByteSizeWrapsIsRefused) {
  RawCall c(CALYX_TOUCH_ORVA_SendCommand);
  c.put_u32(8, 0x40000001u);
  c.args[2].buf.nLen = 4;
  EXPECT_EQ(REMOTE_EBADPARM, c.invoke());
  RawCall u16(CALYX_TOUCH_ORVA_Debug_WriteAfeReg);
  u16.put_u32(8, 0x80000002u);
  u16.args[1].buf.nLen = 4;
  EXPECT_EQ(REMOTE_EBADPARM, u16.invoke());
  EXPECT_EQ(0u, g_spy.calls.size());
}

TEST_F(RpcSkeleton, ExtendedNumbersOutsideThirtyOneToFortyOneAreUnsupported) {
  for (uint32_t n : {0u, 30u, 42u, 0xFFFFFFFFu}) {
    RawCall c(CALYX_TOUCH_AUE_UcStartDetect);
    c.put_u32(0, n);
    EXPECT_EQ(REMOTE_EUNSUPPORTED, c.invoke()) << n;
  }
  for (uint32_t n = 31; n <= 41; ++n) {
    RawCall c(n);
    EXPECT_NE(REMOTE_EUNSUPPORTED, c.invoke()) << n;
  }
  EXPECT_EQ(11u, g_spy.calls.size());
}

TEST_F(RpcSkeleton, ExtendedCallNeedsAPrimaryInputOfFourBytes) {
  RawCall c(CALYX_TOUCH_AUE_UcStartDetect);
  c.args[0].buf.nLen = 3;
  EXPECT_EQ(REMOTE_EBADPARM, c.invoke());
  remote_arg none[1] = {};
  EXPECT_EQ(REMOTE_EBADPARM, Calyx_Touch_skel_invoke(1, REMOTE_SCALARS_MAKE(REMOTE_METHOD_EXTENDED, 0, 0), none));
  EXPECT_EQ(0u, g_spy.calls.size());
}

TEST_F(RpcSkeleton, OpenNeedsATerminatedNonEmptyUriWithinItsBuffer) {
  struct {
    const char *what;
    uint32_t length;
    uint32_t bufLen;
    char last;
    int expected;
  } rows[] = {{"well formed", 4, 4, '\0', 0},
              {"shorter than its buffer", 3, 8, '\0', 0},
              {"empty", 0, 4, '\0', REMOTE_EBADPARM},
              {"longer than its buffer", 5, 4, '\0', REMOTE_EBADPARM},
              {"not terminated", 4, 4, 'x', REMOTE_EBADPARM}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    RawCall c(CALYX_TOUCH_open);
    c.set_buffer(1, row.bufLen);
    std::memset(c.args[1].buf.pv, 'u', row.bufLen);
    if (row.length && row.length <= row.bufLen) static_cast<char *>(c.args[1].buf.pv)[row.length - 1] = row.last;
    c.put_u32(0, row.length);
    c.args[2].h = 0;
    EXPECT_EQ(row.expected, c.invoke());
    if (row.expected == 0) {
      EXPECT_NE(0u, c.args[2].h) << "open writes the connection's handle";
    } else {
      EXPECT_EQ(0u, c.args[2].h);
    }
  }
}

TEST_F(RpcSkeleton, InputScalarsAreReadAtUnalignedAddresses) {
  // The primary input of ORVA_Debug_WriteAfeReg at an odd address.
  alignas(8) uint8_t block[32] = {};
  uint8_t *in = block + 1;
  const uint8_t layout[12] = {0, 0, 0, 0, 0x34, 0x12, 0x02, 0x00, 0x02, 0, 0, 0};
  std::memcpy(in, layout, sizeof layout);
  alignas(2) uint16_t words[2] = {7, 8};
  remote_arg args[2];
  args[0].buf = {in, 12};
  args[1].buf = {words, 4};
  EXPECT_EQ(1, Calyx_Touch_skel_invoke(1, REMOTE_SCALARS_MAKE(CALYX_TOUCH_ORVA_Debug_WriteAfeReg, 2, 0), args));
  const SpyCall *c = spy_last("Orva_Debug_WriteAfeReg");
  ASSERT_NE(nullptr, c);
  EXPECT_EQ((std::vector<uint64_t>{0x1234, 2}), c->v);

  // And the outputs are written byte by byte at an odd address too.
  uint8_t inLog[4] = {};
  uint8_t *out = block + 17;
  args[0].buf = {inLog, 4};
  args[1].buf = {out, 4};
  EXPECT_EQ(0, Calyx_Touch_skel_invoke(1, REMOTE_SCALARS_MAKE(CALYX_TOUCH_ORVA_GetLogBufSize, 1, 1), args));
  EXPECT_EQ(kSpyLogBufSize, static_cast<uint32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24));
}

}  // namespace
