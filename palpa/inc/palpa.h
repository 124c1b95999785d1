/* Palpa: the idle-mode touch detector. Watches the frames of the low-power idle scan, finds and
 * tracks up to five fingers in them and keeps the idle baseline that seeds the touch-processing
 * library when scanning returns to mutual mode. No thread, lock or global state: everything
 * lives in one context block, the handle. Statuses are signed 16-bit: 0 success, -1 failure. */
#ifndef PALPA_H
#define PALPA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PALPA_VERSION_MAJOR 1u
#define PALPA_VERSION_MINOR 3u
#define PALPA_VERSION_PATCH 0u

#define PALPA_MAX_FINGERS 5u
#define PALPA_OUTPUT_SIZE 64u

/* The caller's configuration, copied whole into the context (52 bytes). */
typedef struct palpa_config {
  int16_t detectThreshold;  /* detection runs when the largest sensor delta is at least this */
  int16_t reserved0;        /* not read */
  int16_t baselineBandHigh; /* the baseline follows only when no delta is above this */
  int16_t baselineBandLow;  /* ... and none is below this */
  int16_t defaultThreshold; /* lowest detection threshold */
  uint16_t thresholdLimit;  /* saddles at or above this do not raise the threshold */
  uint16_t blobLimits[3];   /* peak floor, minimum blob signal, (not read) */
  uint16_t rows;            /* sensor rows (TX lines) */
  uint16_t cols;            /* sensor columns (RX lines) */
  int16_t extraRows;        /* noise-sensing rows that follow the sensor rows in every frame */
  float geometry[6];        /* Y1, X1, Y2, X2, Y3, X3: display pitch, sensor pitch, offset */
  uint8_t axisFlags[3];     /* flip X, flip Y, swap XY: each 0 or 1 */
  uint8_t reserved1;
} palpa_config;

/* One finger of the output record (12 bytes). */
typedef struct palpa_output_finger {
  uint8_t id;       /* 0 to 4 */
  uint8_t reserved;
  int16_t x;        /* display coordinates */
  int16_t y;
  uint16_t signal;  /* sum of the blob's deltas, modulo 65,536 */
  int16_t peak;
  uint16_t nodes;
} palpa_output_finger;

/* The detection result of the last frame (64 bytes); all zero on a frame without fingers. */
typedef struct palpa_output {
  uint8_t found; /* 1 when at least one finger was found */
  uint8_t reserved;
  uint16_t count;
  palpa_output_finger fingers[PALPA_MAX_FINGERS];
} palpa_output;

typedef void *palpa_handle;

/* Bytes of the context block for a configuration; 0 for a null configuration or a dimension
 * the detector cannot work with (zero, negative extra rows, above 255, or a block beyond 16 bits). */
uint16_t palpa_get_context_size(const palpa_config *config);
/* A non-null *handle is a block of at least palpa_get_context_size bytes that the caller
 * provides; otherwise the block is allocated and stored in *handle. The baseline starts at 0. */
int16_t palpa_init(palpa_handle *handle, const palpa_config *config);
int16_t palpa_destroy(palpa_handle handle);
/* One idle frame of (rows + extraRows) x cols samples. Each non-null out-pointer receives a
 * copy: deltaOut the delta before detection, outputOut the 64-byte output, baselineOut the
 * baseline after its update. */
int16_t palpa_process_frame(palpa_handle handle, const int16_t *frame, int16_t *baselineOut, int16_t *deltaOut,
                            uint8_t *outputOut);
int16_t palpa_set_baseline(palpa_handle handle, const int16_t *source);
int16_t palpa_get_baseline(palpa_handle handle, int16_t *destination);
/* Bytes of a baseline or delta copy; 0xFFFF for a null handle. */
uint16_t palpa_get_output_buffer_size(palpa_handle handle);
int16_t palpa_get_version(uint32_t *major, uint32_t *minor, uint32_t *patch);

#ifdef __cplusplus
}
static_assert(sizeof(palpa_config) == 52, "palpa_config is 52 bytes");
static_assert(offsetof(palpa_config, thresholdLimit) == 10 && offsetof(palpa_config, blobLimits) == 12 &&
                  offsetof(palpa_config, rows) == 18 && offsetof(palpa_config, extraRows) == 22 &&
                  offsetof(palpa_config, geometry) == 24 && offsetof(palpa_config, axisFlags) == 48,
              "palpa_config layout");
static_assert(sizeof(palpa_output_finger) == 12, "an output finger is 12 bytes");
static_assert(sizeof(palpa_output) == PALPA_OUTPUT_SIZE && offsetof(palpa_output, fingers) == 4,
              "palpa_output layout");
#endif

#endif /* PALPA_H */
