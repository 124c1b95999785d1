/* Pre-processing of one finished stroke: drops samples without a valid point, refuses strokes
 * with too many missing or frequency-shifted samples, smooths the points with a symmetric
 * low-pass filter and, with upsampling, doubles the point density. No allocation. */
#ifndef AUE_STROKE_PRE_PROC_H
#define AUE_STROKE_PRE_PROC_H

#include <stdint.h>

#include "aueStrokeCollect.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A coordinate of this value marks a sample without a valid point. */
#define AUE_STROKE_MISSING_COORD (-100)
#define AUE_STROKE_WORK_POINTS (AUE_STROKE_COLLECT_MAX_LENGTH + 2 * AUE_STROKE_FILTER_ORDER_MAX)

/* The valid points of the stroke being processed, with room for the edge copies at both
 * ends. Process-wide: only AUE_MAIN uses them. */
extern int32_t touch_stroke_pos_x[AUE_STROKE_WORK_POINTS];
extern int32_t touch_stroke_pos_y[AUE_STROKE_WORK_POINTS];

/* 0 with *pOutCount points at pOutPoints; 1 refused (nothing written). Reads the parameters'
 * maxSamples, nPreprocFilterOrder, upsample, maxMissingRatio and maxFreqShiftRatio. The output
 * must hold n points, 2n - 1 with upsampling. */
uint32_t Aue_Stroke_Pre_Processing(const int32_t (*pRawPoints)[2], int32_t nSamples, const AueStrokeSample *pSamples,
                                   const AueStrokeCollectParams *pParams, int32_t (*pOutPoints)[2],
                                   int32_t *pOutCount);

#ifdef __cplusplus
}
#endif

#endif /* AUE_STROKE_PRE_PROC_H */
