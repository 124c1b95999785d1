/* The stroke classifier interface (aueStrokeClassifier.h). */
#include "aueStrokeClassifier.h"

#include <cstring>

#include "CustomGestureEngine.h"
#include "MMDebug.h"
#include "MMMalloc.h"
#include "ModelStore.h"
#include "aueInf.h"

extern "C" {
// Connects strokes and client requests to the gesture engine and its model store. Strokes are
// flattened into marked coordinate words, the engine returns a gesture id, and the id is mapped to
// an event code that the block list may suppress. Training takes a slot from the free list and
// deletion puts it back, so that list and the store's defined gestures have to stay in step. The
// model buffer is process-wide state: it must be set after initialisation and before training, and
// releasing the context unbinds it.
uint8_t *pModelBuf = nullptr;
}

namespace {

// 1080 pairs make 2160 words, end markers included, shared by all samples of one training call.
constexpr int32_t kTrainingWords = 2 * static_cast<int32_t>(AUE_STROKE_TRAINING_PAIRS);
// The engine's return value for a successful training; other values count as refusal.
constexpr int32_t kTrained = -1;
// Ids 15 to 19 stand for slots 0 to 4.
constexpr int32_t kFirstCustomId = 15;

/* Fixed symbol classes 2, 3, 4, 5 and 7 (with the second model of 7); no swipes. */
bool included_mask[14] = {false, false, true, true, true, true, false, true, false, false, false, false, false, false};

/* Event codes of gesture ids -1 to 19. */
const uint32_t kCodes[21] = {
    AUE_GESTURE_NONE, /* -1 */
    AUE_GESTURE_NONE, 0x10E, 0x10F, 0x10C, 0x10C, 0x111, 0x112, 0x110, 0x102, 0x10D,
    0x108,            0x109, 0x10A, 0x10B, AUE_GESTURE_NONE,
    0x201,            0x202, 0x203, 0x204, 0x205};

/* Until a classifier block is accepted: the detector's own sensitivity for the fixed
 * classes, the same strictness for the custom slots. */
void default_criteria(AueStrokeClassifierContext *c) {
  // One entry per fixed class; only this tolerance differs between them, the other two are
  // uniform.
  const int32_t checkMiss[12] = {4, 3, 3, 3, 3, 3, 4, 1, 4, 4, 1, 4};
  for (int k = 0; k < 12; ++k) {
    c->fixedCriteria.checkDist[k] = 0.03f;
    c->fixedCriteria.checkMiss[k] = checkMiss[k];
    c->fixedCriteria.stateMiss[k] = 1;
  }
  // Recognition and training start out equal and can differ once a configuration block is
  // accepted.
  for (CustomSetPublicCriteriaParams *cp : {&c->recogCustom, &c->trngCustom})
    for (uint32_t s = 0; s < AUE_STROKE_CUSTOM_SLOTS; ++s) {
      cp->singleCheckDist[s] = cp->multiCheckDist[s] = 0.03f;
      cp->singleCheckMiss[s] = cp->multiCheckMiss[s] = 3;
      cp->singleStateMiss[s] = cp->multiStateMiss[s] = 1;
    }
}

// The sizes come from the destination, so the configuration arrays must have the same element
// types and at least as many entries.
void copy_custom(const AueCustomCriteria &single, const AueCustomCriteria &multi, CustomSetPublicCriteriaParams &out) {
  std::memcpy(out.singleCheckDist, single.checkDist, sizeof out.singleCheckDist);
  std::memcpy(out.singleCheckMiss, single.checkMiss, sizeof out.singleCheckMiss);
  std::memcpy(out.singleStateMiss, single.stateMiss, sizeof out.singleStateMiss);
  std::memcpy(out.multiCheckDist, multi.checkDist, sizeof out.multiCheckDist);
  std::memcpy(out.multiCheckMiss, multi.checkMiss, sizeof out.multiCheckMiss);
  std::memcpy(out.multiStateMiss, multi.stateMiss, sizeof out.multiStateMiss);
}

/* The engine's order: angleTol, the word no rule consults, then the tolerances. */
void copy_private(const AuePrivateCriteria &in, CutomSetPrivateCriteriaParams &out) {
  out.words[0] = in.angleTol;
  out.words[1] = in.privateWord1;
  out.words[2] = in.lengthTolFixed;
  out.words[3] = in.angleMissPct;
  out.words[4] = in.directionMissPct;
  out.words[5] = in.lengthTolCustom;
}

// Init also calls this when the first list could not be set up; blockSymbols is then still zeroed
// memory.
void free_lists(AueStrokeClassifierContext *c) {
  PQ_Free(&c->freeSymbols);
  PQ_Free(&c->blockSymbols);
}

/* Appends one sample's strokes to the coordinate buffer: each stroke's points and (-2, -2),
 * then (-1, -1). The new word count, or -1 when the record exceeds its format or the words do
 * not fit. */
int32_t flatten(const AueStrokeData &d, int32_t *words, int32_t pos, int32_t capacity) {
  // Everything is checked before the first word is written, so a refused record leaves the buffer
  // as it was.
  if (d.numStrokes > AUE_STROKE_MAX_STROKES) return -1;
  uint32_t points = 0;
  for (uint32_t s = 0; s < d.numStrokes; ++s) {
    // points never exceeds the maximum, so the subtraction cannot wrap, whereas adding an
    // oversized count first could.
    if (d.numPoints[s] > AUE_STROKE_MAX_POINTS - points) return -1;
    points += d.numPoints[s];
  }
  // Strokes of 3 and 2 points need 2*5 + 2*2 + 2 = 16 words; a record without strokes needs 2. For
  // recognition, which starts at position 0, the buffer is sized for the largest record that
  // passes the checks above.
  const int64_t need = 2 * static_cast<int64_t>(points) + 2 * static_cast<int64_t>(d.numStrokes) + 2;
  if (pos + need > capacity) return -1;
  // p runs on across strokes because their points are stored back to back in a single array.
  uint32_t p = 0;
  for (uint32_t s = 0; s < d.numStrokes; ++s) {
    for (uint32_t i = 0; i < d.numPoints[s]; ++i, ++p) {
      words[pos++] = d.points[p][0];
      words[pos++] = d.points[p][1];
    }
    words[pos++] = -2;
    words[pos++] = -2;
  }
  words[pos++] = -1;
  words[pos++] = -1;
  return pos;
}

// Code 0x203 gives slot 2. *slot is not written for a code outside the five slots.
bool slot_of(uint32_t code, int *slot) {
  if (code < AUE_GESTURE_CUSTOM_FIRST || code > AUE_GESTURE_CUSTOM_LAST) return false;
  *slot = static_cast<int>(code - AUE_GESTURE_CUSTOM_FIRST);
  return true;
}

bool blocked(const AueStrokeClassifierContext *c, uint32_t code) {
  return PQ_Find(&c->blockSymbols, &code, Aue_Stroke_Classifier_MatchSymId) != nullptr;
}

}  // namespace

extern "C" {

int Aue_Stroke_Classifier_MatchSymId(const void *pKey, const ListNode *pNode) {
  uint32_t v = 0;
  // Copying the bytes avoids assuming that the node's data is aligned for a u32.
  std::memcpy(&v, reinterpret_cast<const void *>(List_GetNodeData(pNode)), sizeof v);
  return v == *static_cast<const uint32_t *>(pKey);
}

uint32_t Aue_Stroke_Classifier_Map_Gesture_Id(int32_t id) {
  // Accepts -1 to 19, the ids the table covers; the + 1 below shifts -1 to index 0. Id 15 reads
  // entry 16, which is 0x201.
  if (id < -1 || id > kFirstCustomId + static_cast<int32_t>(AUE_STROKE_CUSTOM_SLOTS) - 1) return AUE_GESTURE_NONE;
  return kCodes[id + 1];
}

// *ppCtx is written only on success. Defaults are set before the configuration is applied, so a
// refused block leaves a usable set of criteria.
uint32_t Aue_Stroke_Classifier_Init(const AueStrokeClassifierConfig *cfg, AueStrokeClassifierContext **ppCtx) {
  if (!cfg || !ppCtx) return AUE_NULL_ARG;
  auto *c = static_cast<AueStrokeClassifierContext *>(MM_MALLOC(sizeof(AueStrokeClassifierContext)));
  if (!c) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Init - No memory to create classifier context");
    return AUE_NO_MEMORY;
  }
  std::memset(c, 0, sizeof *c);
  default_criteria(c);
  (void)Aue_Stroke_Classifier_Set_Params(c, cfg);
  if (PQ_Init(&c->freeSymbols, sizeof(uint32_t), AUE_STROKE_CUSTOM_SLOTS) != 1) {
    MM_LOG(MM_LOG_ERROR, "Unable to create free symbol list");
    free_lists(c);
    MM_FREE(c);
    return AUE_NO_MEMORY;
  }
  // Slots are pushed in ascending order and taken first in, first out, so with no slot in use the
  // first one handed out is 0, code 0x201.
  for (uint32_t s = 0; s < AUE_STROKE_CUSTOM_SLOTS; ++s) (void)PQ_Push(&c->freeSymbols, &s);
  if (PQ_Init(&c->blockSymbols, sizeof(uint32_t), AUE_STROKE_BLOCK_LIST_CAPACITY) != 1) {
    MM_LOG(MM_LOG_ERROR, "Unable to create block symbol list");
    free_lists(c);
    MM_FREE(c);
    return AUE_NO_MEMORY;
  }
  *ppCtx = c;
  return AUE_SUCCESS;
}

uint32_t Aue_Stroke_Classifier_Set_Params(AueStrokeClassifierContext *c, const AueStrokeClassifierConfig *cfg) {
  if (!c || !cfg) return AUE_NULL_ARG;
  // Tested before the first copy, so a refusal leaves the old criteria whole.
  if (cfg->classifierGate > AUE_STROKE_CLASSIFIER_GATE_MAX) return AUE_NULL_ARG;
  std::memcpy(c->fixedCriteria.checkDist, cfg->fixedCheckDist, sizeof c->fixedCriteria.checkDist);
  std::memcpy(c->fixedCriteria.checkMiss, cfg->fixedCheckMiss, sizeof c->fixedCriteria.checkMiss);
  std::memcpy(c->fixedCriteria.stateMiss, cfg->fixedStateMiss, sizeof c->fixedCriteria.stateMiss);
  copy_custom(cfg->recogSingle, cfg->recogMulti, c->recogCustom);
  copy_private(cfg->recogPrivate, c->recogPrivate);
  copy_custom(cfg->trngSingle, cfg->trngMulti, c->trngCustom);
  copy_private(cfg->trngPrivate, c->trngPrivate);
  return AUE_SUCCESS;
}

uint32_t Aue_Stroke_Classifier_DeInit(AueStrokeClassifierContext **ppCtx) {
  if (!ppCtx) return AUE_NULL_ARG;
  // Without a context the model binding below is not touched, so a repeated call cannot unbind a
  // buffer.
  if (!*ppCtx) return AUE_SUCCESS;
  free_lists(*ppCtx);
  MM_FREE(*ppCtx);
  *ppCtx = nullptr;
  /* The engine releases the model buffer once the user case is gone: the model store must
   * not keep reading it. */
  pModelBuf = nullptr;
  Manager::instance().SetModelPtr(nullptr);
  return AUE_SUCCESS;
}

// Asks for one buffer, which holds the models of all custom slots; the size is in bytes.
uint32_t Aue_Stroke_Classifier_Get_Model_Size(AueStrokeClassifierContext *, AueModelSize *pSize) {
  if (!pSize) return AUE_NULL_ARG;
  pSize->modelSize = sizeof(TrainedModelType);
  pSize->modelCount = 1;
  return AUE_SUCCESS;
}

uint32_t Aue_Stroke_Classifier_Set_Model_Buffer(AueStrokeClassifierContext *c, const AueModelBufferInfo *rec) {
  if (!c || !rec) return AUE_NULL_ARG;
  // The size matters only for a real buffer; a null one is accepted and unbinds the current model.
  if (rec->pBuffer && rec->size < sizeof(TrainedModelType)) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Set_Model_Buffer - Model buffer of %u Bytes is smaller than %u",
           rec->size, static_cast<uint32_t>(sizeof(TrainedModelType)));
    return AUE_NULL_ARG;
  }
  Manager &store = Manager::instance();
  pModelBuf = rec->pBuffer;
  store.SetModelPtr(reinterpret_cast<TrainedModelType *>(pModelBuf));
  // A buffer may arrive with gestures already trained. Their slots leave the free list, otherwise
  // the next training could overwrite them.
  for (uint32_t s = 0; s < AUE_STROKE_CUSTOM_SLOTS; ++s)
    if (store.IsGestDefined(static_cast<int>(s))) PQ_Remove(&c->freeSymbols, &s, 0, Aue_Stroke_Classifier_MatchSymId);
  return AUE_SUCCESS;
}

// Flattens the samples one after another into a single buffer and trains one free slot with it.
// The early returns leave *pCode unwritten; from the flattening onwards it is set, to
// AUE_GESTURE_NONE on refusal.
uint32_t Aue_Stroke_Classifier_Add_Sym(AueStrokeClassifierContext *c, const AueStrokeTrainingData *data,
                                       uint32_t *pCode) {
  if (!c || !data || !pCode) return AUE_NULL_ARG;
  /* Without a buffer the trained model would go nowhere. */
  if (!pModelBuf) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Add_Sym - No model buffer set!");
    return AUE_NO_MEMORY;
  }
  if (PQ_IsEmpty(&c->freeSymbols)) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Add_Sym - Reach max number(%d) of user defined symbol supported!",
           static_cast<int>(AUE_STROKE_CUSTOM_SLOTS));
    return AUE_NO_MEMORY;
  }
  auto *words = static_cast<int32_t *>(MM_MALLOC(kTrainingWords * sizeof(int32_t)));
  if (!words) return AUE_NO_MEMORY;
  int32_t n = 0;
  const AueStrokeData *sample = &data->samples[0];
  // n is both the next write position and the failure flag: the -1 of a record that does not fit
  // ends the loop.
  for (uint32_t i = 0; i < data->numSamples && n >= 0; ++i, ++sample) n = flatten(*sample, words, n, kTrainingWords);
  uint32_t result = AUE_SUCCESS;
  uint32_t code = AUE_GESTURE_NONE;
  if (n < 0) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Add_Sym - Training data exceeds %u points!",
           AUE_STROKE_TRAINING_PAIRS);
    result = AUE_NULL_ARG;
  } else {
    // The slot is taken only once the samples have fitted, so oversized data leaves the free list
    // unchanged.
    uint32_t s = 0;
    (void)PQ_Pop(&c->freeSymbols, &s);
    int wordCount = n;
    // The engine counts custom gestures from 1, while the free list and the model store count from
    // 0. Training uses trngCustom, recognition recogCustom; the fixed criteria and the class mask
    // are common to both.
    const int r = CGETrainACustomGesture(words, wordCount, static_cast<int>(s) + 1, c->fixedCriteria, c->trngCustom,
                                         included_mask);
    if (r == kTrained) {
      // A trained slot stays off the free list until its gesture is deleted.
      code = AUE_GESTURE_CUSTOM_FIRST + s;
    } else {
      // The slot returns to the back of the queue: with 0 to 4 free, a failed attempt on 0 leaves
      // 1, 2, 3, 4, 0, and the next attempt uses slot 1.
      if (PQ_Push(&c->freeSymbols, &s) != 1)
        MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Add_Sym - Failed to push symbol to free symbol list");
      MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Add_Sym - Symbol training failed!");
      result = AUE_NULL_ARG;
    }
  }
  *pCode = code;
  // Trained and refused data both pass here, so the buffer is released on either path.
  MM_FREE(words);
  return result;
}

uint32_t Aue_Stroke_Classifier_Delete_Sym(AueStrokeClassifierContext *c, uint32_t code) {
  if (!c) return AUE_NULL_ARG;
  Manager &store = Manager::instance();
  int s = 0;
  if (!slot_of(code, &s)) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Delete_Sym - Symbol %d can not be deleted!", static_cast<int>(code));
    return AUE_NULL_ARG;
  }
  // An undefined slot should already be on the free list; pushing it again would let one slot be
  // handed out twice.
  if (!store.IsGestDefined(s)) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Delete_Sym - Symbol %d is not defined yet!", static_cast<int>(code));
    return AUE_NULL_ARG;
  }
  // The model is cleared before the slot is offered again, so the free list does not name a slot
  // that still holds a gesture.
  store.ResetModel(s, false);
  const uint32_t slot = static_cast<uint32_t>(s);
  if (PQ_Push(&c->freeSymbols, &slot) != 1) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Delete_Sym - Failed to push symbol to free symbol list");
    return AUE_FAILURE;
  }
  MM_LOG(MM_LOG_INFO, "Aue_Stroke_Classifier_Delete_Sym - Symbol %d successfully deleted!", static_cast<int>(code));
  return AUE_SUCCESS;
}

// Succeeds as well when the code was not disabled.
uint32_t Aue_Stroke_Classifier_Enable_Sym(AueStrokeClassifierContext *c, uint32_t code) {
  if (!c) return AUE_NULL_ARG;
  PQ_Remove(&c->blockSymbols, &code, 0, Aue_Stroke_Classifier_MatchSymId);
  return AUE_SUCCESS;
}

uint32_t Aue_Stroke_Classifier_Disable_Sym(AueStrokeClassifierContext *c, uint32_t code) {
  if (!c) return AUE_NULL_ARG;
  Manager &store = Manager::instance();
  // Only custom codes must exist to be disabled: 0x203 needs a trained slot 2, and 0x206 to 0x214
  // have no slot and are refused before the store is asked. Other codes, such as 0x10C, go
  // straight to the list.
  if (code >= AUE_GESTURE_CUSTOM_FIRST && code <= AUE_GESTURE_CUSTOM_RANGE_LAST) {
    int s = 0;
    if (!slot_of(code, &s) || !store.IsGestDefined(s)) {
      MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Disable_Sym - Symbol %d is not defined yet!", static_cast<int>(code));
      return AUE_NULL_ARG;
    }
  }
  // Disabling twice counts as success but adds no second entry, so the list's places go to
  // distinct codes.
  if (blocked(c, code)) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Disable_Sym - Symbol %d already disabled", static_cast<int>(code));
    return AUE_SUCCESS;
  }
  if (PQ_Push(&c->blockSymbols, &code) != 1) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Classifier_Disable_Sym - Failed to push symbol to block symbol list");
    return AUE_FAILURE;
  }
  return AUE_SUCCESS;
}

// Flattens into the context's own buffer, so recognition allocates nothing here, but two calls on
// one context must not overlap.
uint32_t Aue_Stroke_Classifier_Proc(AueStrokeClassifierContext *c, const AueStrokeData *pStrokes, uint32_t *pCode) {
  if (!c || !pStrokes || !pCode) return AUE_NULL_ARG;
  const int32_t n = flatten(*pStrokes, c->workList, 0, static_cast<int32_t>(AUE_STROKE_WORK_WORDS));
  if (n < 0) {
    *pCode = AUE_GESTURE_NONE;
    return AUE_NULL_ARG;
  }
  const int id = CGEEvaluateSingleInput(c->workList, n, c->fixedCriteria, c->recogCustom, included_mask);
  uint32_t code = Aue_Stroke_Classifier_Map_Gesture_Id(id);
  // Blocking works on the event code after recognition, not on the engine's id. Ids 3 and 4 share
  // 0x10C, so disabling that code silences both, and the caller sees the same result as for no
  // match.
  if (blocked(c, code)) code = AUE_GESTURE_NONE;
  *pCode = code;
  return AUE_SUCCESS;
}

}  // extern "C"
