/* The stroke user case (user case 0): its context, whose head is the user-case handle. The
 * adapters the engine thread calls are declared in aueUcAdapters.h. */
#ifndef AUE_STROKE_H
#define AUE_STROKE_H

#include <stddef.h>

#include "aueInf.h"
#include "aueStrokeClassifier.h"
#include "aueStrokeCollect.h"

extern "C" {

typedef struct AueStrokeContext {
  AueUcHandle head;
  AueStrokeCollectContext *pCollect;
  AueStrokeClassifierContext *pClassifier;
  AueStrokeEvent ttwEvent; /* the result of the last touch-to-wake batch */
} AueStrokeContext;

}  // extern "C"

static_assert(offsetof(AueStrokeContext, head) == 0, "the user-case handle heads the context");

#endif /* AUE_STROKE_H */
