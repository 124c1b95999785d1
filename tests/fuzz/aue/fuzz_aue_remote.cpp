// Fuzzes the engine's remote methods with call sequences read from the input. Every buffer
// the client sends is a heap block of exactly its length, so a read past what the client
// sent shows up; fetches that wait run on threads of their own and the input's end shuts
// every engine down, so a shutdown that leaves a waiter, a mapping or an id behind is a
// finding too.
//
// Input: a sequence of operations, each an opcode byte and its arguments (little-endian;
// missing bytes are zero). An id argument is one byte: below 0x80 it names an id that an
// earlier call of this input returned, otherwise four more bytes give a raw id.
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Calyx_Touch.h"
#include "MMOSAL.h"
#include "aueInf.h"
#include "../fuzz_reader.h"
#include "aue_uc_fakes.h"
#include "calyx_shmem.h"
#include "host_clock.h"
#include "orva_handle.h"
#include "orva_internal.h"
#include "pym.h"
#include "touch_handle.h"

namespace {

constexpr uint64_t kConn = 77;
constexpr uint32_t kMaxData = 3 * AUE_STROKE_DATA_SIZE + 16;

OrvaHandle *g_fwk;
uint32_t g_fwkId;
int16_t g_delta[21 * 40];
uint16_t g_ttw[300];

struct Input : Reader {
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  // A heap block of exactly len bytes from the input.
  uint8_t *block(uint32_t len) {
    auto *b = static_cast<uint8_t *>(std::malloc(len ? len : 1));
    for (uint32_t i = 0; i < len; ++i) b[i] = static_cast<uint8_t>(take(1));
    return b;
  }
};

struct Run {
  Input in;
  std::vector<uint32_t> engines;
  std::vector<uint32_t> ucs;
  std::vector<std::thread> fetchers;

  uint32_t id(const std::vector<uint32_t> &known) {
    const uint8_t b = static_cast<uint8_t>(in.take(1));
    if (b >= 0x80 || known.empty()) return in.u32();
    return known[b % known.size()];
  }
};

void op(Run &r) {
  Input &in = r.in;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  switch (in.take(1) % 24) {
    case 0: {
      const Calyx_Touch_AueInfVer ver = {static_cast<int32_t>(in.take(1) % 3), static_cast<int32_t>(in.take(1))};
      const uint32_t fwk = in.take(1) & 1 ? in.u32() : g_fwkId;
      uint32_t aue = 0;
      if (Calyx_Touch_AUE_OpenSys(kConn, &ver, fwk, &aue) == 0) r.engines.push_back(aue);
      break;
    }
    case 1:
      Calyx_Touch_AUE_CloseSys(kConn, r.id(r.engines));
      break;
    case 2: {
      const uint32_t aue = r.id(r.engines);
      /* Mostly small geometries; sometimes any i32 pair. */
      Calyx_Touch_AueInitParams p;
      if (in.take(1) & 1) {
        p = {static_cast<int32_t>(in.u32()), static_cast<int32_t>(in.u32())};
      } else {
        p = {static_cast<int32_t>(in.take(1) % 48), static_cast<int32_t>(in.take(1) % 48)};
      }
      Calyx_Touch_AUE_Init(kConn, aue, &p);
      break;
    }
    case 3:
      Calyx_Touch_AUE_DeInit(kConn, r.id(r.engines));
      break;
    case 4: {
      const uint32_t aue = r.id(r.engines);
      const uint32_t uc = static_cast<uint32_t>(in.take(1) % 4);
      const uint32_t capacity = static_cast<uint32_t>(in.take(2)) % (AUE_HB_EVENT_SIZE + 64);
      if (r.fetchers.size() >= 3) break;
      r.fetchers.emplace_back([aue, uc, capacity] {
        auto *ev = static_cast<uint8_t *>(std::malloc(capacity ? capacity : 1));
        uint32_t got = 0;
        Calyx_Touch_BufInfo info{};
        Calyx_Touch_AUE_GetEvent(kConn, aue, uc, &got, capacity ? ev : nullptr, capacity, &info);
        std::free(ev);
      });
      break;
    }
    case 5: {
      uint8_t buf[8];
      Calyx_Touch_AUE_FlushBuffer(kConn, buf, sizeof buf);
      break;
    }
    case 6: {
      const uint32_t uc = in.take(1) & 0x80 ? in.u32() : static_cast<uint32_t>(in.take(1) % 3);
      const uint32_t aue = r.id(r.engines);
      const uint32_t len = static_cast<uint32_t>(in.take(2)) % 512;
      uint8_t *data = in.block(len);
      const Calyx_Touch_ByteSeq params = {data, len};
      uint32_t uch = 0;
      if (Calyx_Touch_AUE_UcInit(kConn, uc, aue, &params, &uch) == 0) r.ucs.push_back(uch);
      std::free(data);
      break;
    }
    case 7:
      Calyx_Touch_AUE_UcDeInit(kConn, r.id(r.ucs));
      break;
    case 8:
      Calyx_Touch_AUE_UcGetModelInfo(kConn, r.id(r.ucs), &u32, &u32, &u64);
      break;
    case 9:
      Calyx_Touch_AUE_UcSetModel(kConn, r.id(r.ucs), nullptr, 0, in.u32());
      break;
    case 10:
      Calyx_Touch_AUE_UcStartDetect(kConn, r.id(r.ucs));
      break;
    case 11:
      Calyx_Touch_AUE_UcStopDetect(kConn, r.id(r.ucs));
      break;
    case 12: {
      const uint32_t uc = r.id(r.ucs);
      const uint32_t len = static_cast<uint32_t>(in.take(2)) % 512;
      uint8_t *data = in.block(len);
      const Calyx_Touch_ByteSeq params = {data, len};
      Calyx_Touch_AUE_UcSetParam(kConn, uc, &params);
      std::free(data);
      break;
    }
    case 14:
      Calyx_Touch_AUE_UcStartTrng(kConn, r.id(r.ucs));
      break;
    case 15:
      Calyx_Touch_AUE_UcStopTrng(kConn, r.id(r.ucs));
      break;
    case 16:
      Calyx_Touch_AUE_UcResetTrng(kConn, r.id(r.ucs));
      break;
    case 17:
      Calyx_Touch_AUE_UcDelSymbol(kConn, r.id(r.ucs), in.u32(), nullptr, 0);
      break;
    case 18:
      Calyx_Touch_AUE_UcDisableSymbol(kConn, r.id(r.ucs), in.u32());
      break;
    case 19:
      Calyx_Touch_AUE_UcEnableSymbol(kConn, r.id(r.ucs), in.u32());
      break;
    case 21: {
      /* A frame: flags, up to three touches, a hand, and a touch-to-wake batch. */
      sTouchEvent &ev = g_fwk->eventInProgress.event;
      std::memset(&ev, 0, sizeof ev);
      g_fwk->OrvaAUEInfo.aueFlags = static_cast<uint16_t>(in.take(1));
      ev.sTouchOutput.numFrame = static_cast<int32_t>(in.take(1) % 8) - 1;
      OrvaTouchFrame &f = ev.sTouchOutput.frame[0];
      f.numTouch = static_cast<int32_t>(in.take(1) % 4);
      f.hasTouch = static_cast<uint8_t>(in.take(1) & 1);
      for (int i = 0; i < 3; ++i) {
        f.pt[i].x = static_cast<int32_t>(in.take(2));
        f.pt[i].y = static_cast<int32_t>(in.take(2));
      }
      ev.sTouchOutput.frame[1].hasTouch = static_cast<uint8_t>(in.take(1) & 1);
      g_fwk->OrvaAUEInfo.numStrokes = static_cast<uint16_t>(in.take(1) % 20);
      for (uint16_t &c : g_fwk->OrvaAUEInfo.numPointsPerStroke) c = static_cast<uint16_t>(in.take(1) % 40);
      for (uint16_t &p : g_ttw) p = static_cast<uint16_t>(in.take(2));
      g_fwk->ttwMask = static_cast<uint16_t>(in.take(1) & 8);
      g_fwk->ttwActive = static_cast<uint16_t>(in.take(1) & 1);
      OrvaThread_ExecuteCallback(g_fwk);
      break;
    }
    case 22: {
      fakeuc::set_result(static_cast<uint32_t>(in.take(1) % 3));
      AueStrokeEvent ev{};
      ev.gestureCode = in.take(1) & 1 ? AUE_GESTURE_NONE : 0x10C;
      fakeuc::set_stroke_proc(static_cast<uint32_t>(in.take(1) % 2), ev);
      fakeuc::set_hb_run(static_cast<uint32_t>(in.take(1) % 4), static_cast<uint16_t>(in.take(1) % 15),
                         static_cast<uint8_t>(in.take(1) % 4));
      fakeuc::set_model_size(static_cast<uint32_t>(in.take(1) & 1), in.u32() % 20000, in.u32() % 5);
      break;
    }
    default: /* 13 and 20: symbol_op */
      break;
  }
}

/* Client data of the two symbol methods: a heap block of exactly the length sent. */
void symbol_op(Run &r, bool add) {
  const uint32_t uc = r.id(r.ucs);
  const uint32_t len = static_cast<uint32_t>(r.in.take(2)) % kMaxData;
  uint8_t *data = r.in.block(len);
  /* Counts are mostly small, so that well-formed data is reached. */
  if (len >= 4 && (r.in.take(1) & 1)) {
    const uint32_t small = static_cast<uint32_t>(r.in.take(1) % 4);
    std::memcpy(data, &small, 4);
    if (add && len >= 8) std::memcpy(data + 4, &small, 4);
  }
  uint32_t symbol = 0;
  if (add) {
    uint8_t model[4];
    Calyx_Touch_AUE_UcAddSymbol(kConn, uc, data, len, &symbol, model, sizeof model);
  } else {
    Calyx_Touch_AUE_UcTrySymbol(kConn, uc, data, len, &symbol);
  }
  std::free(data);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  pym_host_set_print_mask(0);
  host_clock_set_virtual(1);
  g_fwk = static_cast<OrvaHandle *>(std::calloc(1, sizeof(OrvaHandle)));
  MM_CriticalSection_Create(&g_fwk->callbackLock);
  MM_CriticalSection_Create(&g_fwk->callbackCallLock);
  g_fwk->vexaConfig.geometry.rows = 21;
  g_fwk->vexaConfig.geometry.cols = 40;
  g_fwk->pDeltaBuf = g_delta;
  g_fwk->OrvaAUEInfo.CoOrdinates = g_ttw;
  g_fwk->fwkConfig.heapId = 3;
  g_fwkId = touch_handle_add(TOUCH_HANDLE_FWK, g_fwk, kConn);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fakeuc::reset();
  const uint32_t handles = touch_handle_count();
  Run r{{{data, size}}, {}, {}, {}};
  for (int steps = 0; r.in.n > 0 && steps < 64; ++steps) {
    const uint8_t peek = r.in.p[0] % 24;
    if (peek == 13 || peek == 20) {
      r.in.take(1);
      symbol_op(r, peek == 13);
    } else {
      op(r);
    }
  }
  /* The client's last words: every engine shut down and closed, which ends every fetch. */
  for (uint32_t aue : r.engines) {
    Calyx_Touch_AUE_DeInit(kConn, aue);
    Calyx_Touch_AUE_CloseSys(kConn, aue);
  }
  for (auto &t : r.fetchers) t.join();
  if (touch_handle_count() != handles || calyx_shmem_live_mappings() != 0 || fakeuc::live_contexts() != 0 ||
      g_fwk->cbRegistered != 0)
    __builtin_trap();
  return 0;
}
