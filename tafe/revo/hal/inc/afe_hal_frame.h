/* One decoded AFE frame, as the HAL hands it to the AFE controller. The controller allocates
 * the record and its buffers at open and passes the same record to every frame fetch. */
#ifndef AFE_HAL_FRAME_H
#define AFE_HAL_FRAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* afe_hal_frame_flags: cleared at the start of every frame fetch. */
typedef uint32_t afe_hal_frame_flags;
#define AFE_HAL_FRAME_FLAG_OP_PT_SWITCH (1u << 0)    /* first frame of a newly written op point */
#define AFE_HAL_FRAME_FLAG_FINGER_DETECT (1u << 1)   /* tested by the frame thread; never set here */
#define AFE_HAL_FRAME_FLAG_OVERFLOW (1u << 2)        /* a node saturated high */
#define AFE_HAL_FRAME_FLAG_UNDERFLOW (1u << 3)       /* a node saturated low */
#define AFE_HAL_FRAME_FLAG_WAKE_MUTUAL (1u << 4)     /* woke from idle to the mutual op point */
#define AFE_HAL_FRAME_FLAG_WAKE_GESTURE (1u << 5)    /* woke to the gesture-mutual op point */
#define AFE_HAL_FRAME_FLAG_FREQ_SHIFT_DONE (1u << 6) /* a frequency shift finished with this frame */

/* frameType */
#define AFE_HAL_FRAME_TYPE_MUTUAL 2u
#define AFE_HAL_FRAME_TYPE_IDLE 4u
#define AFE_HAL_FRAME_TYPE_NOISE_SENSING 16u

/* testMode */
#define AFE_HAL_FRAME_TEST_MODE_OFF 1u
#define AFE_HAL_FRAME_TEST_MODE_ON 3u

/* fsFrameCount outside a frequency shift */
#define AFE_HAL_FRAME_NOT_FREQ_SHIFT (-1)

typedef struct afe_hal_frame {
  uint64_t timestamp;        /* microseconds, from the driver */
  int16_t *pImage;           /* TX rows of 40 RX values; 30 noise rows in a frequency shift */
  int16_t *pBaseline;        /* idle detector's baseline; not touched by the AFE layer */
  int16_t *pNoise;           /* numNoiseUnit x rxLines noise rows, or null */
  uint16_t *pOverflowCount;  /* rxLines per-RX counts of saturated-high nodes */
  uint16_t *pUnderflowCount; /* rxLines per-RX counts of saturated-low nodes */
  uint32_t noiseLevel;
  uint32_t flags; /* afe_hal_frame_flags */
  uint8_t frameNo;
  uint32_t frameId;   /* written by the frame thread */
  uint16_t frameType; /* written by the frame thread */
  uint16_t scanMode;
  uint16_t burstFreq; /* written by the frame thread */
  uint8_t testMode;
  uint16_t baselineToLog; /* the next log packet carries the baseline */
  int16_t freqIdx;
  int16_t fsFrameCount; /* -1, or the frame's number at its frequency in a frequency shift */
} afe_hal_frame;

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_FRAME_H */
