// The hand-biometric user case as the engine sees it: the operation-table entries and the two
// per-frame functions, over the hand-biometric classifier.
#include "aueHandBio.h"

#include <cstring>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "aueInf.h"

namespace {

// Equals the classifier's code for refused parameters, so the engine gets the same result whether
// a null pointer is caught here or further down.
constexpr uint32_t kNullArg = 2;

AueHandBioContext *context_of(void *pCtx) { return static_cast<AueHandBioContext *>(pCtx); }

// The hand image is read from the engine's raw frame of TX x RX samples: a larger one would
// read past it, so such a run ends at once.
bool hand_fits_frame(AueHandBioContext *c, const char *fn, uint16_t mode) {
  // Runs on each frame, not once at init, because hbSetParam can change rows and cols between
  // frames.
  const AueContext *aue = c->head.pAue;
  const HbParams &p = c->pClassifier->params;
  // One factor is widened first, because two large 16-bit values multiplied as int could overflow.
  const uint32_t nodes = static_cast<uint32_t>(p.rows) * p.cols;
  // Only the totals are compared, because the samples are read as one linear block. With a frame
  // of 18 x 40 = 720 samples, a 20 x 30 image (600) passes and a 30 x 30 image (900) does not.
  // Without an engine context there is nothing to compare against and the run goes on.
  if (!aue || nodes <= aue->numTxLines * aue->numRxLines) return true;
  MM_LOG(MM_LOG_ERROR, "%s: hand image of %u x %u nodes exceeds the %u x %u frame", fn, static_cast<unsigned>(p.rows),
         static_cast<unsigned>(p.cols), static_cast<unsigned>(aue->numTxLines), static_cast<unsigned>(aue->numRxLines));
  // The classifier is not called for this frame, so mode and status are filled in here; the caller
  // then returns 0, which ends the run with this event.
  c->event.mode = mode;
  c->event.status = HB_STATUS_IDLE;
  return false;
}

}  // namespace

extern "C" {

uint32_t hbInit(AueConfig *pConfig, void **ppCtx) {
  if (!pConfig || !ppCtx) return kNullArg;
  auto *c = static_cast<AueHandBioContext *>(MM_malloc(sizeof(AueHandBioContext), __FILE__, __LINE__));
  if (!c) {
    MM_LOG(MM_LOG_ERROR, "Unable to create hand biometric context!");
    return 4;
  }
  // Leaves pClassifier null, which the failure path below relies on.
  std::memset(c, 0, sizeof *c);
  const uint32_t r = Aue_Hb_Classifier_Init(&pConfig->handBio, &c->pClassifier);
  if (r != 0) {
    MM_LOG(MM_LOG_ERROR, "hbInit: Create hand biometric classifier context failed");
    // Aue_Hb_Classifier_Init stores the pointer on success only and frees its own partial work, so
    // this call finds null and does nothing.
    Aue_Hb_Classifier_DeInit(&c->pClassifier);
    MM_free(c, __FILE__, __LINE__);
    return r;
  }
  *ppCtx = c;
  return 0;
}

uint32_t hbDeInit(void *pCtx) {
  AueHandBioContext *c = context_of(pCtx);
  if (!c) return kNullArg;
  // The classifier goes first, because its only pointer is held in the context freed next.
  Aue_Hb_Classifier_DeInit(&c->pClassifier);
  MM_free(c, __FILE__, __LINE__);
  return 0;
}

uint32_t hbGetModelSize(void *pCtx, AueModelSize *pSize) {
  AueHandBioContext *c = context_of(pCtx);
  return c ? Aue_Hb_Classifier_Get_Model_Size(c->pClassifier, pSize) : kNullArg;
}

uint32_t hbSetModelBuffer(void *pCtx, const AueModelBufferInfo *pModelBuffer) {
  AueHandBioContext *c = context_of(pCtx);
  return c ? Aue_Hb_Classifier_Set_Model_Buffer(c->pClassifier, pModelBuffer) : kNullArg;
}

uint32_t hbSetParam(void *pCtx, AueConfig *pConfig) {
  AueHandBioContext *c = context_of(pCtx);
  // pConfig must be tested before the address of its handBio member is formed; the classifier
  // could not recognise a null block from that address.
  if (!c || !pConfig) return kNullArg;
  return Aue_Hb_Classifier_Set_Params(c->pClassifier, &pConfig->handBio);
}

// The fuller restart of the two: it initialises the enrolment working memory again before the
// reset, and so can fail with 1, while hbTrngCancel resets only.
uint32_t hbTrngReset(void *pCtx) {
  AueHandBioContext *c = context_of(pCtx);
  return c ? Aue_Hb_Classifier_ReInit_Trng(c->pClassifier) : kNullArg;
}

uint32_t hbTrngCancel(void *pCtx) {
  AueHandBioContext *c = context_of(pCtx);
  return c ? Aue_Hb_Classifier_Reset_Trng(c->pClassifier) : kNullArg;
}

// The event handed back lives inside the context: the caller must not free it, and the next hbProc
// or hbTrng call reuses it. The pointer is set before the size check so that a run ended there
// still delivers its event.
uint32_t hbProc(void *pCtx, const AueHbRunInput *pInput, AueHandBioEvent **ppEvent) {
  AueHandBioContext *c = context_of(pCtx);
  if (!c || !pInput || !ppEvent) return kNullArg;
  *ppEvent = &c->event;
  if (!hand_fits_frame(c, "hbProc", AUE_HB_MODE_DETECTION)) return 0;
  return Aue_Hb_Classifier_Proc(c->pClassifier, pInput, &c->event);
}

uint32_t hbTrng(void *pCtx, const AueHbRunInput *pInput, AueHandBioEvent **ppEvent) {
  AueHandBioContext *c = context_of(pCtx);
  if (!c || !pInput || !ppEvent) return kNullArg;
  *ppEvent = &c->event;
  if (!hand_fits_frame(c, "hbTrng", AUE_HB_MODE_TRAINING)) return 0;
  return Aue_Hb_Classifier_Trng(c->pClassifier, pInput, &c->event);
}

}  // extern "C"
