/* Swipe detection and trajectory geometry. Trajectories are float points, x and y interleaved,
 * in display pixels (y grows downward). Direction codes: 0 none, 1 right, 2 left, 3 up, 4 down,
 * 5 right and down, 6 left and up, 7 left and down, 8 right and up. */
#ifndef CGE_SWIPE_DETECTOR_H
#define CGE_SWIPE_DETECTOR_H

#include <cstdint>

/* Searches for a straight run covering most of the length; limit is not consulted. */
uint8_t Trj_Swipe_MultipleSearch(const float *traj, long N, float straightness, float limit);
/* Line {nx, ny, c} through the centroid of a run from its sums {Σx, Σy, Σx², Σy², Σxy};
 * nothing is written for a count of 1 or less. */
void GetEigen_2x2(int count, const float *sums, float *line);
int GetStartPos(const float *traj, long N, float &skippedLength);
long GetTrjLength(const float *traj, long from, long to);
float CalculateLineCost(const float *points, int n, const float *line);
uint8_t Trj_Swipe(const float *traj, long N, float straightness, float limit);

#endif
