/* The stroke classifier interface: between the stroke user case and the custom-gesture
 * classifier engine. It keeps the acceptance criteria of the configuration, the free
 * custom-gesture slots and the gesture codes the client has disabled; it flattens strokes
 * into the engine's coordinate buffer, calls recognition and training, maps gesture ids to
 * event codes and hands the shared model buffer to the engine's model store. Runs on AUE_MAIN
 * only. C++ only: the engine's criteria records are part of the context. */
#ifndef AUE_STROKE_CLASSIFIER_H
#define AUE_STROKE_CLASSIFIER_H

#include <stdint.h>

#include "ClassifierCriteria.h"
#include "aueCfg.h"
#include "aueStrokeTypes.h"
#include "aueUcAdapters.h"
#include "priority_queue.h"

extern "C" {

#define AUE_STROKE_CUSTOM_SLOTS 5u
#define AUE_STROKE_BLOCK_LIST_CAPACITY 40u
/* The largest classifier block gate that is accepted. */
#define AUE_STROKE_CLASSIFIER_GATE_MAX 5
/* Coordinate words of the largest gesture the format holds: every point, an end pair per
 * stroke and the sample's end pair. */
#define AUE_STROKE_WORK_WORDS (2u * AUE_STROKE_MAX_POINTS + 2u * AUE_STROKE_MAX_STROKES + 2u)
/* Coordinate pairs of the training buffer. */
#define AUE_STROKE_TRAINING_PAIRS 1080u

/* Event codes of the custom slots. */
#define AUE_GESTURE_CUSTOM_FIRST 0x201u
#define AUE_GESTURE_CUSTOM_LAST 0x205u
/* Codes from here to AUE_GESTURE_CUSTOM_RANGE_LAST are custom codes to disable. */
#define AUE_GESTURE_CUSTOM_RANGE_LAST 0x214u

typedef struct AueStrokeClassifierContext {
  PQ freeSymbols;  /* u32 slot numbers, FIFO; a slot holding a trained gesture is not here */
  PQ blockSymbols; /* u32 gesture codes the client has disabled */
  int32_t workList[AUE_STROKE_WORK_WORDS]; /* coordinate buffer of the last recognition */
  FixSetPublicCriteriaParams fixedCriteria;
  CustomSetPublicCriteriaParams recogCustom;
  CutomSetPrivateCriteriaParams recogPrivate; /* kept; the engine uses its own */
  CustomSetPublicCriteriaParams trngCustom;
  CutomSetPrivateCriteriaParams trngPrivate;  /* kept; the engine uses its own */
} AueStrokeClassifierContext;

/* The DSP address of the stroke model buffer last set; null when none is. */
extern uint8_t *pModelBuf;

/* 0, or 4 without memory. A refused classifier block is not reported: the criteria then
 * start at the detector's own sensitivity. */
uint32_t Aue_Stroke_Classifier_Init(const AueStrokeClassifierConfig *pConfig, AueStrokeClassifierContext **ppCtx);
/* 0, or 2 (nothing changed) when the block's gate is above 5. */
uint32_t Aue_Stroke_Classifier_Set_Params(AueStrokeClassifierContext *pCtx, const AueStrokeClassifierConfig *pConfig);
/* Also unbinds the model buffer: it is released with the user case. */
uint32_t Aue_Stroke_Classifier_DeInit(AueStrokeClassifierContext **ppCtx);
uint32_t Aue_Stroke_Classifier_Get_Model_Size(AueStrokeClassifierContext *pCtx, AueModelSize *pSize);
/* 0; 2 when the buffer is too small for the model (the previous buffer stays). */
uint32_t Aue_Stroke_Classifier_Set_Model_Buffer(AueStrokeClassifierContext *pCtx, const AueModelBufferInfo *pModelBuffer);
/* 0 trained (*pCode 0x201 to 0x205); 2 refused (*pCode 0xFFFF); 4 no free slot, no model
 * buffer or no memory (*pCode not written). */
uint32_t Aue_Stroke_Classifier_Add_Sym(AueStrokeClassifierContext *pCtx, const AueStrokeTrainingData *pTrngData,
                                       uint32_t *pCode);
uint32_t Aue_Stroke_Classifier_Delete_Sym(AueStrokeClassifierContext *pCtx, uint32_t code);
uint32_t Aue_Stroke_Classifier_Enable_Sym(AueStrokeClassifierContext *pCtx, uint32_t code);
uint32_t Aue_Stroke_Classifier_Disable_Sym(AueStrokeClassifierContext *pCtx, uint32_t code);
/* 0 with the event code of the strokes (0xFFFF: nothing, or disabled); 2 for strokes beyond
 * the format (code 0xFFFF). */
uint32_t Aue_Stroke_Classifier_Proc(AueStrokeClassifierContext *pCtx, const AueStrokeData *pStrokes, uint32_t *pCode);
/* Non-zero when the node's u32 equals *pKey: the search predicate of both lists. */
int Aue_Stroke_Classifier_MatchSymId(const void *pKey, const ListNode *pNode);
/* The event code of a gesture id of the engine. */
uint32_t Aue_Stroke_Classifier_Map_Gesture_Id(int32_t id);

}  // extern "C"

#endif /* AUE_STROKE_CLASSIFIER_H */
