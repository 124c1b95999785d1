/* Frame-data filtering record, upsampling slots and the four-point parabola fit. */
#include <string.h>

#include "vexa_frame_data_filtering.h"
#include "vexa_iirfilter3.h"

// Keeps the state around the touch filter and the upsampling slots, and fits a parabola through
// four samples. The filtering record borrows the detection and filter pointers it is given, and
// its destroy call frees nothing. Create leaves the enable switch unset, so
// vexa_frame_data_filtering_reset has to run before a per-id reset. The upsampling slots likewise
// need create and then reset, since each writes different words.
extern "C" int32_t vexa_frame_data_filtering_create(vexa_frame_data_filtering *record,
                                                    int32_t cols, int32_t rows,
                                                    vexa_optThresh_state *detection,
                                                    vexa_iir_filter3_state *iir) {
  record->nodes = (uint32_t)(rows * cols);
  record->detection = detection;
  record->iir = iir;
  return 0;
}

extern "C" int32_t vexa_frame_data_filtering_reset(vexa_frame_data_filtering *record,
                                                   const vexa_cfg_noise *group600,
                                                   const vexa_cfg_iir *group700) {
  record->enable = group600->filterEnable;
  /* The switch only gates the per-id reset; the filter itself is reset either way. */
  vexa_iir_filter3_reset(record->iir, group700);
  return 0;
}

extern "C" int32_t vexa_frame_data_filtering_reset_id(vexa_frame_data_filtering *record,
                                                      int32_t id) {
  // An id out of range is ignored and still returns 0, unlike vexa_upsampling_reset_id, which
  // returns -1.
  if (record->enable && id >= 0 && id < VEXA_MAX_TOUCH_IDS) {
    ResetTouchVelocityEstimator(&record->iir->speedRec[id]);
  }
  return 0;
}

extern "C" int32_t vexa_frame_data_filtering_destroy(vexa_frame_data_filtering *) { return 0; }

extern "C" int32_t vexa_upsampling_create(vexa_upsampling_state *state) {
  for (vexa_upsampling_slot &s : state->slot) {
    // Words 1 to 13 are set here; words 0 and 14 wait for vexa_upsampling_reset.
    s.word[1] = 4;
    memset(&s.word[2], 0, 12 * sizeof(int32_t));
  }
  return 0;
}

extern "C" int32_t vexa_upsampling_reset(vexa_upsampling_state *state, const int32_t *factor) {
  for (vexa_upsampling_slot &s : state->slot) {
    s.word[0] = 0;
    s.word[14] = *factor;
  }
  state->factor = *factor;
  return 0;
}

extern "C" int32_t vexa_upsampling_reset_id(vexa_upsampling_state *state, int32_t id) {
  if (id < 0 || id >= VEXA_MAX_TOUCH_IDS) return -1;
  state->slot[id].word[0] = 0;
  return 0;
}

extern "C" int32_t vexa_upsampling_process(vexa_filtered_touches_record *, int32_t,
                                           vexa_upsampling_slot *slot) {
  /* The positions per touch come from the back-end filter records themselves. */
  return slot == nullptr ? VEXA_UPSAMPLING_NO_SLOT : 0;
}

extern "C" int32_t vexa_upsampling_destroy(vexa_upsampling_state *state) {
  memset(state, 0, sizeof *state);
  return 0;
}

// Least-squares fit giving the square, linear and constant terms in out[0] to out[2]. With n below
// 1, out is left untouched.
extern "C" void regression(const int32_t *values, const int32_t *positions, int32_t n,
                           float out[3]) {
  if (n < 1) return;
  /* Sums kept in 64 bits: the products of large samples would overflow 32. */
  int64_t s1 = 0, s2 = 0, s3 = 0;
  for (int32_t i = 0; i < n; ++i) {
    s1 += (int64_t)values[i] * positions[i];
    s2 += values[i];
    s3 += (int64_t)positions[i] * positions[i] * values[i];
  }
  // The constants 20 and 164 (3280 / 20) are the sums of squares and fourth powers of positions
  // -3, -1, 1, 3, so the fit holds for those four only. Values 9, 1, 1, 9 give s2 = 20 and s3 =
  // 164, hence 5120 / 5120 = 1, then 0 for the other two terms.
  out[0] = (float)(20 * n * s3 - 400 * s2) / (float)(3280 * n - 8000);
  out[1] = (float)(n * s1) / (float)(20 * n);
  out[2] = ((float)s2 - 20.0f * out[0]) / (float)n;
}

extern "C" void TouchDebugging(void) {}
