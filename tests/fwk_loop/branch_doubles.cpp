// Doubles of the frame loop's branches (idle sub-state, ESD recovery, inspection frames, noise
// mitigation): they record where the pass calls them and end the pass as told, so the
// dispatch of the pass is checked on its own (the branches have their suite, fwk_branches).
// They define every entry point of the branches' units, which keeps those out of the link.
#include "branch_doubles.h"

#include <mutex>

#include "afe_hal_frame.h"
#include "orva_internal.h"

namespace {

std::mutex g_m;
branch::Calls g_calls;
uint8_t g_idleFrameEnd = ORVA_PASS_END;
uint8_t g_enterIdleResult = 0;
std::function<void(OrvaHandle *)> g_noise;

uint32_t frame_id(OrvaHandle *p) { return p->pCurFrame ? p->pCurFrame->frameId : 0; }

}  // namespace

namespace branch {

void reset() {
  std::lock_guard<std::mutex> lk(g_m);
  g_calls = Calls();
  g_idleFrameEnd = ORVA_PASS_END;
  g_enterIdleResult = 0;
  g_noise = nullptr;
}

Calls calls() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_calls;
}

void set_idle_frame_end(uint8_t end) {
  std::lock_guard<std::mutex> lk(g_m);
  g_idleFrameEnd = end;
}

void set_enter_idle_result(uint8_t result) {
  std::lock_guard<std::mutex> lk(g_m);
  g_enterIdleResult = result;
}

void on_noise_mitigation(std::function<void(OrvaHandle *)> action) {
  std::lock_guard<std::mutex> lk(g_m);
  g_noise = std::move(action);
}

}  // namespace branch

extern "C" {

uint8_t OrvaThread_ExecuteESDRecovery(OrvaHandle *) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls.esd;
  return ORVA_PASS_END;
}

uint8_t OrvaThread_ExecuteInspectionFrame(OrvaHandle *) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls.inspection;
  return ORVA_PASS_END;
}

uint8_t OrvaThread_ExecuteIdleFrame(OrvaHandle *p) {
  MM_CriticalSection_Leave(p->stateLock);
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls.idleFrame;
  return g_idleFrameEnd;
}

uint8_t OrvaThread_ExecuteUnexpectedMutualFrame(OrvaHandle *p) {
  MM_CriticalSection_Leave(p->stateLock);
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls.unexpectedMutual;
  return ORVA_PASS_END;
}

uint8_t OrvaThread_ExecuteUnexpectedSelfFrame(OrvaHandle *p) {
  MM_CriticalSection_Leave(p->stateLock);
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls.unexpectedSelf;
  return ORVA_PASS_END;
}

uint8_t OrvaThread_EnterActiveIdle(OrvaHandle *p) {
  std::lock_guard<std::mutex> lk(g_m);
  g_calls.enterIdleFrames.push_back(frame_id(p));
  return g_enterIdleResult;
}

uint32_t OrvaThread_ExecuteNoiseMitigation(OrvaHandle *p) {
  std::function<void(OrvaHandle *)> action;
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_calls.noiseFrames.push_back(frame_id(p));
    action = g_noise;
  }
  if (action) action(p);
  return 0;
}

}  // extern "C"
