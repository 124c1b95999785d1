/* The hand-biometric classifier: drives enrolment (training runs) and unlock (detection
 * runs) frame by frame, and keeps the model buffer of three profile slots shared with the
 * client. Runs on the engine thread only. Results: 0 success, 1 failure, 2 refused
 * parameters, 3 more frames needed, 4 no memory or resource. */
#ifndef AUE_HB_CLASSIFIER_H
#define AUE_HB_CLASSIFIER_H

#include <stdint.h>

#include "aueHandBioTypes.h"
#include "aueUcAdapters.h"
#include "hbEnroll.h"
#include "hbUnlock.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUE_HB_PROFILE_SLOTS 3u

typedef struct AueHbClassifierContext {
  HbUnlockContext *pUnlock;
  void *pUnlockMem;
  uint16_t procFrameCount; /* frames of the detection run */
  uint32_t unlockMemSize;
  uint8_t noMatchSeen;     /* a frame of the detection run found no match */
  HbEnrollContext *pEnroll;
  void *pEnrollMem;
  uint16_t trngFrameCount; /* frames of the training run */
  uint32_t enrollMemSize;
  uint32_t profileSize;    /* one slot, from the last model-size request */
  uint32_t profileCount;   /* from the last model-buffer set */
  uint8_t *pModelBuffer;
  uint32_t modelBufferSize; /* bytes mapped at pModelBuffer */
  HbParams params;
} AueHbClassifierContext;

/* 0, or 4 (logged, nothing left allocated) when memory is short or the parameters cannot
 * work. */
uint32_t Aue_Hb_Classifier_Init(const AueHandBioConfig *pBlock, AueHbClassifierContext **ppCtx);
uint32_t Aue_Hb_Classifier_DeInit(AueHbClassifierContext **ppCtx);
/* 0, or 2 when refused (the running parameters stay). */
uint32_t Aue_Hb_Classifier_Set_Params(AueHbClassifierContext *pCtx, const AueHandBioConfig *pBlock);
uint32_t Aue_Hb_Classifier_Get_Model_Size(AueHbClassifierContext *pCtx, AueModelSize *pSize);
/* 0, or 1 (logged; the previous profiles stay loaded) for more than three profiles or a
 * buffer that does not hold sound profiles. */
uint32_t Aue_Hb_Classifier_Set_Model_Buffer(AueHbClassifierContext *pCtx, const AueModelBufferInfo *pModelBuffer);
uint32_t Aue_Hb_Classifier_Reset_Proc(AueHbClassifierContext *pCtx);
/* One detection frame: 0 the run ends with pEvent, 3 more frames are needed. */
uint32_t Aue_Hb_Classifier_Proc(AueHbClassifierContext *pCtx, const AueHbRunInput *pInput, AueHandBioEvent *pEvent);
uint32_t Aue_Hb_Classifier_Reset_Trng(AueHbClassifierContext *pCtx);
uint32_t Aue_Hb_Classifier_ReInit_Trng(AueHbClassifierContext *pCtx);
/* One training frame: 0 the run ends with pEvent, 1 or 3 more frames are needed. */
uint32_t Aue_Hb_Classifier_Trng(AueHbClassifierContext *pCtx, const AueHbRunInput *pInput, AueHandBioEvent *pEvent);

#ifdef __cplusplus
}
#endif

#endif /* AUE_HB_CLASSIFIER_H */
