/* Entry points of the custom-gesture classifier engine: recognise one drawn input, train a
 * custom gesture from several samples, check samples against what is known, and copy the
 * caller's criteria into the engine's records. The engine keeps no state between calls apart
 * from the model buffer (ModelStore.h); it runs on the AUE engine thread only.
 *
 * Coordinate buffer: i32 pairs {x, y} in display pixels; (-2, -2) ends a stroke, (-1, -1) a
 * sample; n counts every word. Included mask (bool [14]): 0 to 8 the fixed symbol classes,
 * 9 to 12 straight swipes right, left, up, down, 13 the diagonals.
 * Gesture ids: -1 nothing, 1 to 9 fixed symbols, 10 to 13 swipes, 14 diagonal, 15 to 19 custom
 * slots 0 to 4. */
#ifndef CGE_CUSTOM_GESTURE_ENGINE_H
#define CGE_CUSTOM_GESTURE_ENGINE_H

#include "ClassifierCriteria.h"
#include "ModelStore.h"

/* When n can reach 396 the buffer must hold 400 words: an over-long input is cut there. */
int CGEEvaluateSingleInput(int *coords, int n, FixSetPublicCriteriaParams &fixed,
                           CustomSetPublicCriteriaParams &custom, bool *included);
int CGEEvaluateSingleInput(int *coords, int n, FixSetPublicCriteriaParams &fixed,
                           CustomSetPublicCriteriaParams &custom, CutomSetPrivateCriteriaParams &priv,
                           bool *included);
/* The first gesture id other than -1 that a sample yields, else -1; n is capped at 2,000. */
int ExamineMultipleSamples(int *samples, int &n, FixSetPublicCriteriaParams &fixed,
                           CustomSetPublicCriteriaParams &custom, CutomSetPrivateCriteriaParams &priv,
                           bool *included);
/* -1 trained into slot gestureNumber - 1; otherwise the reason for refusal: 100 for a gesture
 * number outside 1 to 5, 1 to 19 when the samples already match that gesture, 0 when no sample
 * is usable, 1 when the trainer's memory cannot be had. n is capped at 2,000. */
int CGETrainACustomGesture(int *samples, int &n, int gestureNumber, FixSetPublicCriteriaParams &fixed,
                           CustomSetPublicCriteriaParams &custom, bool *included);
int CGETrainACustomGesture(int *samples, int &n, int gestureNumber, FixSetPublicCriteriaParams &fixed,
                           CustomSetPublicCriteriaParams &custom, CutomSetPrivateCriteriaParams &priv,
                           bool *included);
void SetFixSetPublicCriteriaParams(FixSetPublicCriteriaParams &in, MCCCriteriaSet &out);
void SetCustomSetPublicCriteriaParams(CustomSetPublicCriteriaParams &in, MCCCriteriaSet &out);
void SetCustomSetPrivateCriteriaParams(CutomSetPrivateCriteriaParams &in, ARCCriteriaSet &out);
void ConvertToHMMFormatDETECT(int *in, int &n, int *out);
void ConvertToHMMFormatTRAIN(int *in, int &n, float *out);
int DetectNumStrokes(int *samples);

#endif
