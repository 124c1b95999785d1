/* Stroke-geometry classifiers: the normalised length of a one-stroke input against a fixed
 * class's reference or a custom gesture's trained mean, and for multi-stroke custom gestures
 * the stroke angles and directions against the trained means; plus the trainers that fill a
 * slot's CustGestVarContainer. */
#ifndef CGE_STROKE_GEOMETRY_H
#define CGE_STROKE_GEOMETRY_H

#include "ClassifierCriteria.h"
#include "ModelStore.h"
#include "StrokeFeatures.h"

/* Reference normalised length of the detector classes 0 to 11. */
extern const float FixedClassLengths[12];

/* coords: coordinate words without separators. 1 accepted, 0 rejected. */
int EvaluateSingleStrokeTrajectory(int *coords, int n, int gestureId, int fixedCount, const float *lengths,
                                   CustGestVarContainer model, ARCCriteriaSet criteria);
int EvaluateMultiStrokeTrajectory(StrokesMultiTouchTrajectory input, CustGestVarContainer model,
                                  ARCCriteriaSet criteria);
int FindMatchAngles(float angle, float reference, int tolerance);
void TrainSingleStrokeClassifiers(int *samples, int n, ARCCriteriaSet criteria, ContinuousTouchTrajectory *scratch[5],
                                  CustGestVarContainer &out);
void TrainMultiStrokeClassifiers(int *samples, int n, StrokesMultiTouchTrajectory *scratch[5],
                                 CustGestVarContainer &out);
void TrainStrokeSequence(StrokesMultiTouchTrajectory *records, int count, int strokes, StrokeSequence *out);
void TrainStrokesRelPos(StrokesMultiTouchTrajectory *records, int count, int strokes, StrokeRelativePos *out);

#endif
