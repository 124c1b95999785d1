/*
 * Implements the stroke and hb entry points as recording fakes over one set of globals. A call
 * appends its name to g_calls, copies its input into g_seen and returns a programmed answer; the
 * fakeuc functions set those answers and read the records. Test and engine threads both come here,
 * so g_m guards the state, and record() locks it itself and must be called with it released. Apart
 * from init, input is saved before the name is recorded, so a test woken by wait_calls finds it in
 * seen().
 */
#include "aue_uc_fakes.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// head comes first, so a pointer to the context can also be used as a pointer to its AueUcHandle.
struct FakeCtx {
  AueUcHandle head;
  uint32_t uc;
};

std::mutex g_m;
std::condition_variable g_cv;
std::vector<std::string> g_calls;
fakeuc::Seen g_seen;
uint32_t g_result = 0;
uint32_t g_initResult[2] = {0, 0};
uint32_t g_strokeProc = 1;
AueStrokeEvent g_strokeEvent{};
uint32_t g_hbRun = 3;
uint8_t g_hbEvent[AUE_HB_EVENT_SIZE];
AueModelSize g_modelSize[2] = {{7520, 1}, {1000, 3}};
// Contexts made and not yet destroyed. reset() leaves this count alone, so a context leaked by one
// test still shows in the next.
int g_live = 0;

// Returns g_result as it was when the call was recorded. Waiters may be looking for different
// names, hence notify_all.
uint32_t record(const char *fn) {
  std::lock_guard<std::mutex> lk(g_m);
  g_calls.push_back(fn);
  g_cv.notify_all();
  return g_result;
}

// uc indexes g_initResult, so it must be 0 or 1. record() runs before the guard because g_m is not
// recursive. A programmed init failure still saves the config, but leaves *pp untouched and
// creates no context.
uint32_t make(uint32_t uc, void **pp, AueConfig *cfg, const char *fn) {
  record(fn);
  std::lock_guard<std::mutex> lk(g_m);
  if (cfg) g_seen.config = *cfg;
  if (g_initResult[uc] != 0) return g_initResult[uc];
  auto *c = static_cast<FakeCtx *>(MM_MALLOC(sizeof(FakeCtx)));
  std::memset(c, 0, sizeof *c);
  c->uc = uc;
  *pp = c;
  ++g_live;
  return 0;
}

// The context is freed even when the programmed result is a failure, so a caller must not use or
// destroy it again after an error.
uint32_t destroy(void *p, const char *fn) {
  const uint32_t r = record(fn);
  std::lock_guard<std::mutex> lk(g_m);
  MM_FREE(p);
  --g_live;
  return r;
}

// Shared by hbProc and hbTrng, so both give the same programmed answer. The raw frame must hold at
// least 8 samples, and only those are copied; the pointer kept in hbInput may be stale later. The
// event handed out is static storage that the caller does not own and that set_hb_run rewrites in
// place.
uint32_t hb_run(const AueHbRunInput *in, AueHandBioEvent **pp, const char *fn) {
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_seen.hbInput = *in;
    g_seen.rawFrame.assign(in->pRawFrame, in->pRawFrame + 8);
    *pp = reinterpret_cast<AueHandBioEvent *>(g_hbEvent);
  }
  record(fn);
  // The answer comes from g_hbRun, not from record(), so set_result does not affect the per-frame
  // runs.
  std::lock_guard<std::mutex> lk(g_m);
  return g_hbRun;
}

}  // namespace

namespace fakeuc {

void reset() {
  std::lock_guard<std::mutex> lk(g_m);
  g_calls.clear();
  g_seen = Seen{};
  g_result = 0;
  g_initResult[0] = g_initResult[1] = 0;
  g_strokeProc = 1;
  g_strokeEvent = AueStrokeEvent{};
  g_hbRun = 3;
  std::memset(g_hbEvent, 0, sizeof g_hbEvent);
  g_modelSize[0] = {7520, 1};
  g_modelSize[1] = {1000, 3};
}

void set_result(uint32_t r) {
  std::lock_guard<std::mutex> lk(g_m);
  g_result = r;
}
void set_init_result(uint32_t uc, uint32_t r) {
  std::lock_guard<std::mutex> lk(g_m);
  g_initResult[uc] = r;
}
void set_stroke_proc(uint32_t r, const AueStrokeEvent &ev) {
  std::lock_guard<std::mutex> lk(g_m);
  g_strokeProc = r;
  g_strokeEvent = ev;
}
void set_hb_run(uint32_t r, uint16_t status, uint8_t profileIndex) {
  std::lock_guard<std::mutex> lk(g_m);
  g_hbRun = r;
  AueHbEventHead head{profileIndex, 0, 0, status};
  std::memcpy(g_hbEvent, &head, sizeof head);
  // Bytes after the head hold the low byte of their own offset, so offset 300 would hold 44. A
  // short or shifted copy of the event then shows up in a test.
  for (uint32_t i = sizeof head; i < AUE_HB_EVENT_SIZE; ++i) g_hbEvent[i] = static_cast<uint8_t>(i);
}
void set_model_size(uint32_t uc, uint32_t size, uint32_t count) {
  std::lock_guard<std::mutex> lk(g_m);
  g_modelSize[uc] = {size, count};
}
std::vector<std::string> calls() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_calls;
}
size_t count(const std::string &fn) {
  std::lock_guard<std::mutex> lk(g_m);
  size_t n = 0;
  for (const auto &c : g_calls) n += c == fn;
  return n;
}
Seen seen() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_seen;
}
void wait_calls(const std::string &fn, size_t n) {
  // The count runs from the last reset(), not from this call: after one strokeProc, waiting for
  // the next takes n = 2. If the count is already reached, it returns at once.
  std::unique_lock<std::mutex> lk(g_m);
  g_cv.wait(lk, [&] {
    size_t k = 0;
    for (const auto &c : g_calls) k += c == fn;
    return k >= n;
  });
}
int live_contexts() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_live;
}

}  // namespace fakeuc

extern "C" {

uint32_t strokeInit(AueConfig *cfg, void **pp) { return make(fakeuc::kStroke, pp, cfg, "strokeInit"); }
uint32_t strokeDeInit(void *p) { return destroy(p, "strokeDeInit"); }
uint32_t strokeGetModelSize(void *, AueModelSize *s) {
  const uint32_t r = record("strokeGetModelSize");
  std::lock_guard<std::mutex> lk(g_m);
  *s = g_modelSize[0];
  return r;
}
// Clearing the full size makes a buffer smaller than its stated size fail here. The write is done
// outside g_m, and a null buffer is only recorded.
uint32_t strokeSetModelBuffer(void *, const AueModelBufferInfo *b) {
  /* A user case may work anywhere inside the buffer it was given. */
  if (b->pBuffer) std::memset(b->pBuffer, 0, b->size);
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_seen.modelBuffer = *b;
  }
  return record("strokeSetModelBuffer");
}
// The code is written whatever result is programmed, so a test can tell a failed call from one
// that never filled its output.
uint32_t strokeDetect(void *, const AueStrokeData *d, uint32_t *code) {
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_seen.detect = *d;
  }
  *code = 0x10C;
  return record("strokeDetect");
}
uint32_t strokeSymAdd(void *, const AueStrokeTrainingData *t, uint32_t *code) {
  /* Every sample is read whole, as the classifier flattens them. */
  uint32_t points = 0;
  // Walks all AUE_STROKE_MAX_POINTS slots of a sample, not just those in use, so numSamples must
  // match the memory behind samples. The sum of nonzero x values lands in g_seen.code: two samples
  // with three such points each give 6.
  for (uint32_t i = 0; i < t->numSamples; ++i) {
    const AueStrokeData &s = t->samples[i];
    for (uint32_t k = 0; k < AUE_STROKE_MAX_POINTS; ++k) points += static_cast<uint32_t>(s.points[k][0] != 0);
  }
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_seen.trngSamples = t->numSamples;
    g_seen.code = points;
  }
  *code = 0x201;
  return record("strokeSymAdd");
}
uint32_t strokeSymDel(void *, uint32_t code) {
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_seen.code = code;
  }
  return record("strokeSymDel");
}
uint32_t strokeSymEnb(void *, uint32_t code) {
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_seen.code = code;
  }
  return record("strokeSymEnb");
}
uint32_t strokeSymDsb(void *, uint32_t code) {
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_seen.code = code;
  }
  return record("strokeSymDsb");
}
uint32_t strokeSetParam(void *, AueConfig *cfg) {
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_seen.config = *cfg;
  }
  return record("strokeSetParam");
}
uint32_t strokeGetParam(void *, AueConfig *) { return record("strokeGetParam"); }
// The three records behind the input's pointers are copied as well, since the caller may reuse
// them after the call. All three pointers must be valid, even when the input is not a live one.
uint32_t strokeProc(void *, const AueStrokeRunInput *in, AueStrokeEvent **pp) {
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_seen.strokeInput = *in;
    g_seen.live = *in->pLive;
    g_seen.sample = *in->pSample;
    g_seen.ttw = *in->pTtwStrokes;
    *pp = &g_strokeEvent;
  }
  record("strokeProc");
  std::lock_guard<std::mutex> lk(g_m);
  return g_strokeProc;
}

uint32_t hbInit(AueConfig *cfg, void **pp) { return make(fakeuc::kHandBio, pp, cfg, "hbInit"); }
uint32_t hbDeInit(void *p) { return destroy(p, "hbDeInit"); }
uint32_t hbGetModelSize(void *, AueModelSize *s) {
  const uint32_t r = record("hbGetModelSize");
  std::lock_guard<std::mutex> lk(g_m);
  *s = g_modelSize[1];
  return r;
}
uint32_t hbSetModelBuffer(void *, const AueModelBufferInfo *b) {
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_seen.modelBuffer = *b;
  }
  return record("hbSetModelBuffer");
}
uint32_t hbSetParam(void *, AueConfig *cfg) {
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_seen.config = *cfg;
  }
  return record("hbSetParam");
}
uint32_t hbTrngReset(void *) { return record("hbTrngReset"); }
uint32_t hbTrngCancel(void *) { return record("hbTrngCancel"); }
uint32_t hbProc(void *, const AueHbRunInput *in, AueHandBioEvent **pp) { return hb_run(in, pp, "hbProc"); }
uint32_t hbTrng(void *, const AueHbRunInput *in, AueHandBioEvent **pp) { return hb_run(in, pp, "hbTrng"); }

}  // extern "C"
