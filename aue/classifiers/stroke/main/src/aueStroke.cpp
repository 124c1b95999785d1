/* The stroke user case's adapters: what the engine thread's operation table and its
 * per-frame run call (aueUcAdapters.h). The forwarding ones hand the classifier interface
 * its own context and return its result unchanged. */
#include "aueStroke.h"

#include <cstring>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "touch_driver_stub.h"

namespace {

// Ties the stroke collector and the stroke classifier together behind untyped context pointers.
// Initialisation builds both parts in one context, and either both exist afterwards or nothing is
// handed out. On each run, live touch goes through the collector until a gesture is complete,
// while a touch-to-wake batch skips it; the strokes then go to the classifier, which fills in the
// event's gesture code. The returned event lives inside a context, so the caller does not own it
// and a later run can overwrite it.
AueStrokeContext *stroke(void *pCtx) { return static_cast<AueStrokeContext *>(pCtx); }

// A null context becomes a null classifier, which leaves the argument check to the classifier
// functions. The model size query ignores its context, so it answers even then.
AueStrokeClassifierContext *classifier(void *pCtx) {
  return pCtx ? stroke(pCtx)->pClassifier : nullptr;
}

}  // namespace

extern "C" {

uint32_t strokeInit(AueConfig *pConfig, void **ppCtx) {
  if (!pConfig || !ppCtx) return AUE_NULL_ARG;
  auto *c = static_cast<AueStrokeContext *>(MM_MALLOC(sizeof(AueStrokeContext)));
  if (!c) {
    MM_LOG(MM_LOG_ERROR, "Unable to create stroke context!");
    return AUE_NO_MEMORY;
  }
  // Zeroing makes both part pointers null, so the failure paths below can release a part that was
  // never created.
  std::memset(c, 0, sizeof *c);
  AueStrokeCollectParams params;
  uint32_t r = Aue_Stroke_Collect_Derive_Params(&pConfig->strokeCollect, &params);
  if (r == AUE_SUCCESS) r = Aue_Stroke_Collect_Init(&params, &c->pCollect);
  if (r != AUE_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "StrokeInit: Create stroke collect context failed");
    (void)Aue_Stroke_Collect_DeInit(&c->pCollect);
    MM_FREE(c);
    return r;
  }
  // On failure the classifier pointer is still null, so its DeInit returns early and leaves a
  // bound model buffer alone.
  r = Aue_Stroke_Classifier_Init(&pConfig->strokeClassifier, &c->pClassifier);
  if (r != AUE_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "StrokeInit: Create stroke classifier context failed");
    (void)Aue_Stroke_Collect_DeInit(&c->pCollect);
    (void)Aue_Stroke_Classifier_DeInit(&c->pClassifier);
    MM_FREE(c);
    return r;
  }
  *ppCtx = c;
  return AUE_SUCCESS;
}

// The caller's pointer is not cleared and must not be used afterwards.
uint32_t strokeDeInit(void *pCtx) {
  if (!pCtx) return AUE_NULL_ARG;
  AueStrokeContext *c = stroke(pCtx);
  (void)Aue_Stroke_Collect_DeInit(&c->pCollect);
  (void)Aue_Stroke_Classifier_DeInit(&c->pClassifier);
  MM_FREE(c);
  return AUE_SUCCESS;
}

uint32_t strokeGetModelSize(void *pCtx, AueModelSize *pSize) {
  return Aue_Stroke_Classifier_Get_Model_Size(classifier(pCtx), pSize);
}

uint32_t strokeSetModelBuffer(void *pCtx, const AueModelBufferInfo *pModelBuffer) {
  return Aue_Stroke_Classifier_Set_Model_Buffer(classifier(pCtx), pModelBuffer);
}

uint32_t strokeDetect(void *pCtx, const AueStrokeData *pStrokes, uint32_t *pCode) {
  return Aue_Stroke_Classifier_Proc(classifier(pCtx), pStrokes, pCode);
}

uint32_t strokeSymAdd(void *pCtx, const AueStrokeTrainingData *pTrngData, uint32_t *pCode) {
  return Aue_Stroke_Classifier_Add_Sym(classifier(pCtx), pTrngData, pCode);
}

uint32_t strokeSymDel(void *pCtx, uint32_t code) { return Aue_Stroke_Classifier_Delete_Sym(classifier(pCtx), code); }

uint32_t strokeSymEnb(void *pCtx, uint32_t code) { return Aue_Stroke_Classifier_Enable_Sym(classifier(pCtx), code); }

uint32_t strokeSymDsb(void *pCtx, uint32_t code) { return Aue_Stroke_Classifier_Disable_Sym(classifier(pCtx), code); }

uint32_t strokeSetParam(void *pCtx, AueConfig *pConfig) {
  if (!pCtx || !pConfig) return AUE_NULL_ARG;
  AueStrokeContext *c = stroke(pCtx);
  AueStrokeCollectParams params;
  /* A refused collector block leaves the classifier's criteria as they were too. */
  if (Aue_Stroke_Collect_Derive_Params(&pConfig->strokeCollect, &params) != AUE_SUCCESS ||
      Aue_Stroke_Collect_Set_Params(c->pCollect, &params) != AUE_SUCCESS)
    return AUE_NULL_ARG;
  // The collector has stored its new limits by now; a refusal here concerns the classifier block
  // only.
  return Aue_Stroke_Classifier_Set_Params(c->pClassifier, &pConfig->strokeClassifier);
}

uint32_t strokeGetParam(void *, AueConfig *) { return AUE_SUCCESS; }

// AUE_FAILURE also means simply that this frame yields no event, with *ppEvent null whenever
// ppEvent itself is valid.
uint32_t strokeProc(void *pCtx, const AueStrokeRunInput *pInput, AueStrokeEvent **ppEvent) {
  if (!ppEvent) return AUE_FAILURE;
  *ppEvent = nullptr;
  if (!pCtx || !pInput) return AUE_FAILURE;
  AueStrokeContext *c = stroke(pCtx);
  AueStrokeEvent *ev = nullptr;
  // The batch has its own event, so it does not disturb strokes the collector is gathering. A
  // missing batch is classified as a gesture of zero strokes.
  if (!pInput->live) {
    /* A touch-to-wake batch is a finished gesture. */
    ev = &c->ttwEvent;
    if (pInput->pTtwStrokes)
      std::memcpy(&ev->strokes, pInput->pTtwStrokes, sizeof ev->strokes);
    else
      std::memset(&ev->strokes, 0, sizeof ev->strokes);
  } else {
    const uint32_t state = Aue_Stroke_Collect_Proc(c->pCollect, pInput, &ev);
    // A double tap is already decided by the collector and bypasses the classifier, so a disabled
    // code is not checked for it here.
    if (state == AUE_STROKE_COLLECT_DOUBLE_TAP) {
      *ppEvent = ev;
      return AUE_SUCCESS;
    }
    // Idle, in a stroke, between strokes and aborted all end here without an event.
    if (state != AUE_STROKE_COLLECT_COMPLETE) return AUE_FAILURE;
  }
  // The result of the classifier call is dropped on purpose: strokes it refuses get the code
  // AUE_GESTURE_NONE, and the event is still delivered.
  touch_skarn_send_data("AUE_STROKE_PRE_PROC: ENTER; ID : %d", 0);
  (void)Aue_Stroke_Classifier_Proc(c->pClassifier, &ev->strokes, &ev->gestureCode);
  touch_skarn_send_data("AUE_STROKE_CLASSIFIER: ENTER; ID : %d", 0);
  *ppEvent = ev;
  return AUE_SUCCESS;
}

}  // extern "C"
