// The hand-biometric classifier: detection and training runs over the enrolment and unlock
// components, and the model buffer of three profile slots.
#include "aueHbClassifier.h"

#include <cstring>

#include "MMDebug.h"
#include "MMMalloc.h"

namespace {

constexpr uint32_t kOk = 0, kFail = 1, kRefused = 2, kMoreFrames = 3, kNoMemory = 4;

// Copies the values unchecked. The callers test the timeout through frame_limit and leave the rest
// to the components.
HbParams params_from_block(const AueHandBioConfig &b) {
  HbParams p{};
  p.rows = b.rows;
  p.cols = b.cols;
  p.param206 = b.param206;
  p.nodePitch = b.nodePitch;
  p.nodeThreshold = b.nodeThreshold;
  p.minEnergy = b.minEnergy;
  p.maxMotion = b.maxMotion;
  p.frameRate = b.frameRate;
  p.stillTimeMs = b.stillTimeMs;
  p.accumTimeMs = b.accumTimeMs;
  p.matchThreshold = b.matchThreshold;
  p.runTimeoutMs = b.runTimeoutMs;
  return p;
}

// Frames of a run before it times out; the seconds are whole seconds.
uint32_t frame_limit(const HbParams &p) {
  // The integer division comes first: 30 frames per second with 2500 ms gives 30 x 2 = 60 frames,
  // and anything under 1000 ms gives 0, which Init and Set_Params refuse. The largest result, 255
  // x 65 = 16575, fits the 16-bit frame counters.
  return static_cast<uint32_t>(p.frameRate) * (p.runTimeoutMs / 1000u);
}

// The last frame's samples, each with bit 15 inverted.
void copy_samples(const AueHbClassifierContext *c, const int16_t *frame, AueHandBioEvent *ev) {
  // The frame must hold at least rows x cols samples; nothing here checks it, so the caller has
  // to, as hand_fits_frame does.
  const uint32_t n = static_cast<uint32_t>(c->params.rows) * c->params.cols;
  // Inverting the top bit shifts the signed range to unsigned and keeps the order: -32768 becomes
  // 0, 0 becomes 32768 and 32767 becomes 65535.
  for (uint32_t i = 0; i < n; ++i) ev->samples[i] = static_cast<uint16_t>(static_cast<uint16_t>(frame[i]) ^ 0x8000u);
}

uint32_t slot_size(AueHbClassifierContext *c) {
  // Zero means the size has not been asked for yet, so enrolment and loading work even when the
  // client never requested the model size.
  if (c->profileSize == 0) c->profileSize = HBUnlock_GetProfileSize(c->pUnlock);
  return c->profileSize;
}

// Bytes of the buffer that loading may read: three slots, or less when less is mapped.
uint32_t loadable_size(AueHbClassifierContext *c) {
  // Multiplied in 64 bits so that a large slot size cannot wrap and pass as small. With slots of
  // 1000 bytes and 2500 mapped, the result is 2500; without a buffer it is 0.
  const uint64_t slots = static_cast<uint64_t>(AUE_HB_PROFILE_SLOTS) * slot_size(c);
  return slots < c->modelBufferSize ? static_cast<uint32_t>(slots) : c->modelBufferSize;
}

// A new profile goes into the slot after the loaded ones, which must exist in the buffer.
bool slot_free_for_enrolment(AueHbClassifierContext *c) {
  // Testing the count first also keeps the addition below from wrapping.
  if (!c->pModelBuffer || c->profileCount >= AUE_HB_PROFILE_SLOTS) return false;
  // The whole slot must lie inside the mapped bytes: with two profiles loaded and slots of 1000
  // bytes, the third needs 3000.
  return static_cast<uint64_t>(c->profileCount + 1u) * slot_size(c) <= c->modelBufferSize;
}

// One component (unlock or enrolment): its context, its working memory, initialised and
// reset. Every failure logs its own line.
struct ComponentTexts {
  const char *noContext, *createFailed, *noMemory, *initFailed;
};

// The entry points of one component, so that a single template can set up both. A null from create
// and a non-zero from initialize mean failure; the result of reset is not looked at.
template <typename Ctx>
struct ComponentOps {
  uint32_t (*ctxSize)(void);
  Ctx *(*create)(void *, uint32_t, const HbParams *);
  uint32_t (*memReq)(Ctx *);
  uint8_t (*initialize)(Ctx *, void *, uint32_t);
  uint8_t (*reset)(Ctx *);
};

// Frees nothing on failure. Each block is stored through ctx or mem as soon as it exists, and the
// caller releases whatever was reached with Aue_Hb_Classifier_DeInit.
template <typename Ctx>
uint32_t init_component(const ComponentOps<Ctx> &ops, const ComponentTexts &t, const HbParams &params, Ctx **ctx,
                        void **mem, uint32_t *memSize) {
  const uint32_t ctxSize = ops.ctxSize();
  void *bytes = MM_malloc(ctxSize, __FILE__, __LINE__);
  if (!bytes) {
    MM_LOG(MM_LOG_ERROR, "%s", t.noContext);
    return kNoMemory;
  }
  std::memset(bytes, 0, ctxSize);
  *ctx = static_cast<Ctx *>(bytes);
  // The result is only tested for null; the context pointer is already stored, so the block can
  // still be freed when creation fails.
  if (!ops.create(bytes, ctxSize, &params)) {
    MM_LOG(MM_LOG_ERROR, "%s", t.createFailed);
    return kNoMemory;
  }
  *memSize = ops.memReq(*ctx);
  *mem = MM_malloc(*memSize, __FILE__, __LINE__);
  if (!*mem) {
    MM_LOG(MM_LOG_ERROR, "%s", t.noMemory);
    return kNoMemory;
  }
  // Must follow create, since the context itself tells how much working memory it needs. A refusal
  // is reported with the same code as a failed allocation.
  if (ops.initialize(*ctx, *mem, *memSize) != 0) {
    MM_LOG(MM_LOG_ERROR, "%s", t.initFailed);
    return kNoMemory;
  }
  ops.reset(*ctx);
  return kOk;
}

// The initialisers are positional and must follow the member order of ComponentOps.
const ComponentOps<HbUnlockContext> kUnlockOps = {HBUnlock_GetCtxSize, HBUnlock_Create, HBUnlock_GetMemReq,
                                                  HBUnlock_Initialize, HBUnlock_Reset};
const ComponentTexts kUnlockTexts = {"Hb_Unlock_Component_Init - No memory to create unlock context",
                                     "Hb_Unlock_Component_Init - HBUnlock_Create Failed!",
                                     "Hb_Unlock_Component_Init - No memory to create fro unlock user case",
                                     "HBUnlock_Initialize() failed"};
const ComponentOps<HbEnrollContext> kEnrollOps = {HBEnroll_GetCtxSize, HBEnroll_Create, HBEnroll_GetMemReq,
                                                  HBEnroll_Initialize, HBEnroll_Reset};
const ComponentTexts kEnrollTexts = {"Hb_Enroll_Component_Init - No memory to create Enroll context",
                                     "Hb_Enroll_Component_Init - HBEnroll_Create Failed!",
                                     "Hb_Enroll_Component_Init - No memory to create fro Enroll user case",
                                     "HBEnroll_Initialize() failed"};

}  // namespace

extern "C" {

uint32_t Aue_Hb_Classifier_Init(const AueHandBioConfig *pBlock, AueHbClassifierContext **ppCtx) {
  if (!pBlock || !ppCtx) return kRefused;
  auto *c = static_cast<AueHbClassifierContext *>(MM_malloc(sizeof(AueHbClassifierContext), __FILE__, __LINE__));
  if (!c) {
    MM_LOG(MM_LOG_ERROR, "Aue_Hb_Classifier_Init - No memory to create HB classifier context");
    return kNoMemory;
  }
  // The null pointers tell DeInit which parts were never built, and the zero profileSize makes
  // slot_size ask the component.
  std::memset(c, 0, sizeof *c);
  c->params = params_from_block(*pBlock);
  uint32_t r = kOk;
  if (frame_limit(c->params) == 0) {
    // A run would never time out.
    MM_LOG(MM_LOG_ERROR, "Aue_Hb_Classifier_Init - run timeout %u ms gives no frames at %u frames per second",
           static_cast<unsigned>(c->params.runTimeoutMs), static_cast<unsigned>(c->params.frameRate));
    r = kNoMemory;
  }
  // Each step runs only if the one before succeeded, so the first failure decides the result.
  if (r == kOk) r = init_component(kUnlockOps, kUnlockTexts, c->params, &c->pUnlock, &c->pUnlockMem, &c->unlockMemSize);
  if (r == kOk) r = init_component(kEnrollOps, kEnrollTexts, c->params, &c->pEnroll, &c->pEnrollMem, &c->enrollMemSize);
  if (r != kOk) {
    // Works on the local pointer, so the caller's *ppCtx stays untouched on failure.
    Aue_Hb_Classifier_DeInit(&c);
    return r;
  }
  *ppCtx = c;
  return kOk;
}

// Accepts a partly built context as well as null, and clears the caller's pointer, so a repeated
// call does nothing. The model buffer is not freed, because it belongs to the memory shared with
// the client.
uint32_t Aue_Hb_Classifier_DeInit(AueHbClassifierContext **ppCtx) {
  if (!ppCtx || !*ppCtx) return kOk;
  AueHbClassifierContext *c = *ppCtx;
  if (c->pUnlock) {
    // Keeps the address for MM_free, because Release is given the pointer itself and may change
    // it.
    void *mem = c->pUnlock;
    HBUnlock_Release(&c->pUnlock);
    MM_free(mem, __FILE__, __LINE__);
  }
  // Freed only after the context that was initialised with it has been released.
  if (c->pUnlockMem) MM_free(c->pUnlockMem, __FILE__, __LINE__);
  if (c->pEnroll) {
    void *mem = c->pEnroll;
    HBEnroll_Release(&c->pEnroll);
    MM_free(mem, __FILE__, __LINE__);
  }
  if (c->pEnrollMem) MM_free(c->pEnrollMem, __FILE__, __LINE__);
  MM_free(c, __FILE__, __LINE__);
  *ppCtx = nullptr;
  return kOk;
}

uint32_t Aue_Hb_Classifier_Set_Params(AueHbClassifierContext *pCtx, const AueHandBioConfig *pBlock) {
  if (!pCtx || !pBlock) return kRefused;
  // Applied only when accepted: the working memories and events are sized by the running set.
  const HbParams p = params_from_block(*pBlock);
  // The timeout is tested first, so a block that gives no frames never reaches the unlock
  // component.
  if (frame_limit(p) == 0 || HBUnlock_SetParam(pCtx->pUnlock, &p) != 0) return kRefused;
  // Takes effect in the middle of a run too, since the frame limit is worked out again on each
  // frame.
  pCtx->params = p;
  return kOk;
}

uint32_t Aue_Hb_Classifier_Get_Model_Size(AueHbClassifierContext *pCtx, AueModelSize *pSize) {
  if (!pCtx || !pSize) return kRefused;
  // Asks the component each time and refreshes the cached size, which slot_size then uses to place
  // and bound the slots.
  pCtx->profileSize = HBUnlock_GetProfileSize(pCtx->pUnlock);
  pSize->modelSize = pCtx->profileSize;
  pSize->modelCount = AUE_HB_PROFILE_SLOTS;
  return kOk;
}

uint32_t Aue_Hb_Classifier_Set_Model_Buffer(AueHbClassifierContext *pCtx, const AueModelBufferInfo *pModelBuffer) {
  if (!pCtx || !pModelBuffer) return kRefused;
  if (pModelBuffer->modelCount > AUE_HB_PROFILE_SLOTS) {
    MM_LOG(MM_LOG_ERROR,
           "Aue_Hb_Classifier_Set_Model_Buffer: Total profile model count %d exceed maximum profiles allowed(%d)!",
           static_cast<int>(pModelBuffer->modelCount), static_cast<int>(AUE_HB_PROFILE_SLOTS));
    return kFail;
  }
  // Kept for the rollback below, since the new record has to be in place before loading.
  const uint32_t oldCount = pCtx->profileCount, oldSize = pCtx->modelBufferSize;
  uint8_t *const oldBuffer = pCtx->pModelBuffer;
  pCtx->profileCount = pModelBuffer->modelCount;
  pCtx->pModelBuffer = pModelBuffer->pBuffer;
  // A null buffer counts as 0 bytes whatever size the client gave. This must be set before
  // loadable_size, which reads it.
  pCtx->modelBufferSize = pModelBuffer->pBuffer ? pModelBuffer->size : 0;
  if (HBUnlock_LoadProfile(pCtx->pUnlock, pCtx->profileCount, pCtx->pModelBuffer, loadable_size(pCtx)) != 0) {
    MM_LOG(MM_LOG_ERROR, "HBUnlock_LoadProfile() failed");
    // Later reloads and enrolment keep using the buffer whose profiles are loaded.
    pCtx->profileCount = oldCount;
    pCtx->pModelBuffer = oldBuffer;
    pCtx->modelBufferSize = oldSize;
    return kFail;
  }
  return kOk;
}

// Prepares the next detection run. The order matters: the working memory is initialised, the
// component is reset, and the profiles are loaded last, from the buffer record that
// Set_Model_Buffer stored.
uint32_t Aue_Hb_Classifier_Reset_Proc(AueHbClassifierContext *pCtx) {
  pCtx->procFrameCount = 0;
  if (HBUnlock_Initialize(pCtx->pUnlock, pCtx->pUnlockMem, pCtx->unlockMemSize) != 0) {
    MM_LOG(MM_LOG_ERROR, "HBUnlock_Initialize() failed");
    return kFail;
  }
  HBUnlock_Reset(pCtx->pUnlock);
  if (HBUnlock_LoadProfile(pCtx->pUnlock, pCtx->profileCount, pCtx->pModelBuffer, loadable_size(pCtx)) != 0) {
    MM_LOG(MM_LOG_ERROR, "HBUnlock_LoadProfile() failed");
    return kFail;
  }
  return kOk;
}

uint32_t Aue_Hb_Classifier_Proc(AueHbClassifierContext *pCtx, const AueHbRunInput *pInput, AueHandBioEvent *pEvent) {
  const uint32_t limit = frame_limit(pCtx->params);
  const uint8_t s = HBUnlock_ProcessFrm(pCtx->pUnlock, pEvent, pInput->pRawFrame);
  // Written after the component has had the event, so these values stand whatever it put there.
  pEvent->mode = AUE_HB_MODE_DETECTION;
  pEvent->status = s;
  if (s == HB_STATUS_MATCH) {
    // The copy that follows needs only the parameters and the raw frame, neither of which the
    // reset changes.
    Aue_Hb_Classifier_Reset_Proc(pCtx);
    copy_samples(pCtx, pInput->pRawFrame, pEvent);
    return kOk;
  }
  if (s == HB_STATUS_NO_MATCH) pCtx->noMatchSeen = 1;
  // With a limit of 60, frames 1 to 59 return 3 and frame 60 ends the run. An active-idle frame
  // ends it at once.
  ++pCtx->procFrameCount;
  // At or past the limit: a parameter set may have lowered it during the run.
  if (pCtx->procFrameCount >= limit || pInput->bActiveIdle) {
    Aue_Hb_Classifier_Reset_Proc(pCtx);
    // An earlier no-match outweighs the status of the last frame, which may be something else,
    // such as a frame without a result.
    if (pCtx->noMatchSeen) pEvent->status = HB_STATUS_NO_MATCH;
    pCtx->noMatchSeen = 0;
    return kOk;
  }
  return kMoreFrames;
}

// Leaves the enrolment working memory as it was initialised; ReInit_Trng sets that up again as
// well.
uint32_t Aue_Hb_Classifier_Reset_Trng(AueHbClassifierContext *pCtx) {
  pCtx->trngFrameCount = 0;
  HBEnroll_Reset(pCtx->pEnroll);
  return kOk;
}

uint32_t Aue_Hb_Classifier_ReInit_Trng(AueHbClassifierContext *pCtx) {
  pCtx->trngFrameCount = 0;
  if (HBEnroll_Initialize(pCtx->pEnroll, pCtx->pEnrollMem, pCtx->enrollMemSize) != 0) {
    MM_LOG(MM_LOG_ERROR, "HBEnroll_Initialize() failed");
    return kFail;
  }
  HBEnroll_Reset(pCtx->pEnroll);
  return kOk;
}

uint32_t Aue_Hb_Classifier_Trng(AueHbClassifierContext *pCtx, const AueHbRunInput *pInput, AueHandBioEvent *pEvent) {
  pEvent->mode = AUE_HB_MODE_TRAINING;
  // Tested before the frame is processed, so the write further down can rely on a non-null buffer
  // with room for a whole slot.
  if (!slot_free_for_enrolment(pCtx)) {
    // A profile could never be written: the run ends now instead of retrying every frame.
    MM_LOG(MM_LOG_ERROR, "Aue_Hb_Classifier_Trng: no free profile slot (profiles %u, buffer %u bytes)",
           static_cast<unsigned>(pCtx->profileCount), static_cast<unsigned>(pCtx->modelBufferSize));
    pEvent->status = HB_STATUS_IDLE;
    HBEnroll_Reset(pCtx->pEnroll);
    pCtx->trngFrameCount = 0;
    return kOk;
  }
  const uint8_t s = HBEnroll_ProcessFrm(pCtx->pEnroll, pInput->pRawFrame);
  pEvent->status = s;
  if (s == HB_STATUS_PROFILE_DONE) {
    // Zero-based: with one profile loaded, the new one gets index 1.
    pEvent->profileIndex = static_cast<uint8_t>(pCtx->profileCount);
    const uint32_t slot = slot_size(pCtx);
    HBEnroll_GetProfileSize(pCtx->pEnroll);
    // With one profile loaded and slots of 1000 bytes, the profile goes to bytes 1000 to 1999.
    // profileCount is not raised here, so until the client sets the model buffer with a higher
    // count, another enrolment writes to the same slot.
    if (HBEnroll_GetProfile(pCtx->pEnroll, pCtx->pModelBuffer + pCtx->profileCount * slot, slot) != 0) {
      MM_LOG(MM_LOG_ERROR, "HBEnroll_GetProfile() failed");
      return kFail;
    }
    pCtx->trngFrameCount = 0;
    // The profile is already in the buffer at this point, so a failure here is only logged and the
    // run still ends with 0.
    if (HBEnroll_Initialize(pCtx->pEnroll, pCtx->pEnrollMem, pCtx->enrollMemSize) != 0)
      MM_LOG(MM_LOG_ERROR, "HBEnroll_Initialize() failed");
    else
      HBEnroll_Reset(pCtx->pEnroll);
    copy_samples(pCtx, pInput->pRawFrame, pEvent);
    return kOk;
  }
  // A range test over the status values, so it depends on their numeric order: a status added
  // between these two would also end the run. The status stays in the event as the reason.
  if (s >= HB_STATUS_FEWER_FINGERS && s <= HB_STATUS_CAPTURES_DISAGREE) {
    copy_samples(pCtx, pInput->pRawFrame, pEvent);
    HBEnroll_Reset(pCtx->pEnroll);
    pCtx->trngFrameCount = 0;
    return kOk;
  }
  ++pCtx->trngFrameCount;
  // Timeout or active idle: the event keeps the status of this last frame and, unlike the endings
  // above, gets no samples.
  if (pCtx->trngFrameCount >= frame_limit(pCtx->params) || pInput->bActiveIdle) {
    HBEnroll_Reset(pCtx->pEnroll);
    pCtx->trngFrameCount = 0;
    return kOk;
  }
  return kMoreFrames;
}

}  // extern "C"
