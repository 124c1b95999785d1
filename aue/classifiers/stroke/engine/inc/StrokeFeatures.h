/* Stroke features: a coordinate buffer (pairs {x, y}; (-2, -2) ends a stroke, (-1, -1) the
 * sample) described stroke by stroke for the stroke-geometry classifiers. */
#ifndef CGE_STROKE_FEATURES_H
#define CGE_STROKE_FEATURES_H

#include <cstdint>

#include "ModelStore.h"

constexpr int CGE_MAX_POINTS = 200;

struct CgePoint {
  int32_t x;
  int32_t y;
};

struct StrokesMultiTouchTrajectory {
  int32_t numStrokes;
  float totalLength;
  int32_t pointCount[15];
  int32_t strokeAngle[15];
  float strokeLength[15];
  StrokeSequence sequence[15];
  StrokeRelativePos relPos[15];
  CgePoint points[200];
};

struct ContinuousTouchTrajectory {
  int32_t numPoints;
  float length;
  CgePoint points[200];
};

struct FLOATPOINT {
  float x;
  float y;
  float z;
};

/* Reads up to the sample's end pair; n bounds the read as well, so a buffer without its end
 * pair is not read past its end. At most 14 strokes and 200 points are taken. */
void ConvertToMultiStrokeInterface(int *coords, int n, StrokesMultiTouchTrajectory &t);
void CalculateStrokeAngles(StrokesMultiTouchTrajectory &t);
float CalculateMultiTrajLength(StrokesMultiTouchTrajectory &t);
void StrokesRelativePosition(StrokesMultiTouchTrajectory &t);
void CalcWithinStrokeSequence(StrokesMultiTouchTrajectory &t);
int Cov2D(FLOATPOINT *points, int N, float cov[2][2]);
void Eig2D(float cov[2][2], float V[2][2]);
void Inv(double *M, double *out);
void ConvertToSingleStrokeInf(int *coords, int n, ContinuousTouchTrajectory &t);
float CalculateSingleTrajLength(ContinuousTouchTrajectory &t);

#endif
