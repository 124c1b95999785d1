/* Grip suppression: hides touches that land in bands along the panel borders while grip
 * rejection is on, and reports them at the edge when they leave the bands. */
#ifndef VEXA_GRIP_GSR_H
#define VEXA_GRIP_GSR_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_GRIP_TRACKS 10
/* Track statuses. */
#define VEXA_GRIP_NONE 0u
#define VEXA_GRIP_HIDDEN 1u
#define VEXA_GRIP_LEAVING 2u
#define VEXA_GRIP_ORDINARY 3u
#define VEXA_GRIP_ORDINARY_IN_BAND 4u

typedef struct vexa_grip_entry {
  int32_t id;
  float x, y;                   /* display pixels */
} vexa_grip_entry;

typedef struct vexa_grip_track {
  int32_t id;                   /* -1 free */
  uint8_t present;
  uint8_t status;
  uint8_t zone;
  float x, y;                   /* normalised; -1.0 none */
} vexa_grip_track;

typedef struct vexa_grip_point {
  float x, y;
} vexa_grip_point;

typedef struct vexa_grip_gsr_state {
  vexa_grip_track cur[VEXA_GRIP_TRACKS];
  vexa_grip_track prev[VEXA_GRIP_TRACKS];
  float bandHighX, bandLowX, bandLowY, bandHighY;
  int32_t loX, hiX, loY, hiY;
  vexa_grip_point edgePoint[VEXA_GRIP_TRACKS];
} vexa_grip_gsr_state;

int32_t vexa_grip_gsr_Create(vexa_grip_gsr_state *state, const vexa_config *config);
void vexa_grip_gsr_Load_Config(vexa_grip_gsr_state *state, const vexa_config *config);
void vexa_grip_gsr_Reset(vexa_grip_gsr_state *state);
/* One frame over n entries (at most 10); 1 when a coordinate range has no width. The track
 * statuses are the result; a leaving track's edge point is written into its touch's entry. */
int32_t vexa_grip_gsr_Process(int32_t n, vexa_grip_entry *entries, void *output,
                              vexa_grip_gsr_state *state, uint8_t gripEnabled);
void vexa_grip_gsr_Destroy(void);
/* The three steps of a frame; coordinates are entries normalised to 0.0 .. 1.0. */
int32_t vexa_grip_gsr_Convert_To_Grip_Coords(int32_t n, vexa_grip_entry *entries,
                                             vexa_grip_entry *coordinates,
                                             const vexa_grip_gsr_state *state);
void vexa_grip_gsr_Track_Grip_Touches(int32_t n, const vexa_grip_entry *coordinates,
                                      vexa_grip_gsr_state *state, uint8_t gripEnabled);
void vexa_grip_gsr_Extrapolate_Backward(vexa_grip_gsr_state *state, int32_t n,
                                        vexa_grip_entry *entries);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_GRIP_GSR_H */
