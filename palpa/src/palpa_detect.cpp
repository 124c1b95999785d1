/* Palpa's work on one idle frame: threshold at the highest saddle, 8-connected blob search,
 * blob features and the finger test, greedy tracking with smoothing, display scaling, and the
 * baseline update on frames without fingers. */
#include <string.h>

#include "palpa_context.h"

namespace {

// Counts up to 3000 and stays there, since 2999 >> 3 is 374 and 3000 >> 3 is 375. The counter
// therefore never wraps back to 0.
void advance(uint16_t *counter) {
  if ((*counter >> 3) <= 374) ++*counter;
}

int32_t at(const int16_t *image, int r, int c, int cols) { return image[r * cols + c]; }

/* A float coordinate into 16 bits: truncated toward zero, wrapping like the sample arithmetic;
 * values outside 32 bits (or not a number) cannot be converted and give 0. */
int16_t to_i16(float v) {
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
  return static_cast<int16_t>(static_cast<int32_t>(v));
}

/* Scale and offset of one display axis. An axis with a zero pitch stays in node units, so
 * a configuration without geometry never divides by zero. */
void axis(float pixelPitch, float sensorPitch, float offset, float *scale, float *shift) {
  if (pixelPitch == 0.0f || sensorPitch == 0.0f) {
    *scale = 1.0f;
    *shift = 0.0f;
    return;
  }
  // The scale is cut to a whole number: a sensor pitch of 5 over a pixel pitch of 2 gives 2, not
  // 2.5. A ratio below 1 gives 0. The offset is turned into node units, so it can be added to a
  // node position before scaling.
  const float q = sensorPitch / pixelPitch;
  *scale = (q > 0.0f && q < 4294967296.0f) ? static_cast<float>(static_cast<uint32_t>(q)) : 0.0f;
  *shift = offset / sensorPitch;
}

// Drops the tracking history along with the output, so the next touch is matched against nothing
// and ids are handed out from 0 again.
void no_fingers(palpa_context *ctx, palpa_output *output) {
  ctx->fingerCount = 0;
  ctx->prevFingerCount = 0;
  advance(&ctx->framesWithoutFingers);
  memset(output, 0, sizeof *output);
  palpa_sFingerInfoUpdate_clear(&ctx->fingers);
}

// Must run after palpa_scale_positions, which leaves display coordinates in curCols and curRows.
// Entries from count onward stay zero.
void fill_output(const palpa_finger_info *fi, uint8_t count, palpa_output *output) {
  memset(output, 0, sizeof *output);
  output->found = 1;
  output->count = count;
  for (uint8_t k = 0; k < count; ++k) {
    palpa_output_finger &f = output->fingers[k];
    f.id = static_cast<uint8_t>(fi->curIds[k]);
    f.x = fi->curCols[k];
    f.y = fi->curRows[k];
    f.signal = static_cast<uint16_t>(fi->curSignals[k]);
    f.peak = fi->curPeaks[k];
    f.nodes = fi->curNodes[k];
  }
}

uint64_t squared(int64_t v) { return static_cast<uint64_t>(v * v); }

}  // namespace

extern "C" {

void palpa_detect(palpa_context *ctx, const int16_t *delta, palpa_output *output) {
  const palpa_config &c = ctx->config;
  const uint16_t m = static_cast<uint16_t>(c.rows * c.cols);
  // palpa_process_frame passes the context's own delta, which needs no copy; memcpy must not be
  // given overlapping buffers.
  if (delta != ctx->delta)
    memcpy(ctx->delta, delta, 2u * (static_cast<uint32_t>(c.rows) + static_cast<uint32_t>(c.extraRows)) * c.cols);
  int16_t max = 0;
  // Only the first m samples, the sensor rows, decide whether there is a touch. The extra rows
  // play no part in detection.
  palpa_Find_Max_Min(ctx->delta, m, &max, nullptr, nullptr, nullptr);
  if (max < c.detectThreshold) {
    no_fingers(ctx, output);
    return;
  }
  const uint8_t rows = static_cast<uint8_t>(c.rows), cols = static_cast<uint8_t>(c.cols);
  const int16_t threshold = find_threshold(ctx->delta, rows, cols, c.thresholdLimit, c.defaultThreshold);
  /* The blob stages read a thresholded copy: the delta itself stays whole for the baseline. */
  palpa_image_thd(ctx->work, ctx->delta, m, threshold);
  uint8_t table[PALPA_MAX_LABELS] = {0};
  memset(ctx->labels, 0, m);
  ctx->labelCount = palpa_Blob_Search(ctx->work, ctx->labels, rows, cols, table, threshold, 1);
  uint8_t count = palpa_extract_blob_features(ctx->work, ctx->labels, table, &ctx->fingers, c.blobLimits,
                                              static_cast<uint8_t>(ctx->labelCount), PALPA_MAX_FINGERS, c.rows,
                                              c.cols);
  count = palpa_Finger_Tracking(&ctx->fingers, count, 0);
  // Runs after tracking because it pairs current and previous fingers by the ids just assigned.
  palpa_sFingerInfoUpdate(&ctx->fingers, count);
  ctx->fingerCount = count;
  ctx->prevFingerCount = count;
  // The frame passed the detection threshold but no blob passed the finger test. It is handled
  // like an idle frame, and its zero count lets palpa_process_frame go on to the baseline update.
  if (count == 0) {
    no_fingers(ctx, output);
    return;
  }
  advance(&ctx->framesWithFingers);
  // Scaling comes after the history is saved. In the other order, the next frame would compare
  // node positions with display coordinates.
  palpa_scale_positions(&c, &ctx->fingers, count);
  fill_output(&ctx->fingers, count, output);
}

void baseline_update(palpa_context *ctx) {
  const palpa_config &c = ctx->config;
  const uint16_t n = static_cast<uint16_t>((static_cast<uint32_t>(c.rows) + static_cast<uint32_t>(c.extraRows)) * c.cols);
  // One sample outside the band, extra rows included, blocks the update for the whole frame, so
  // the baseline never moves in parts.
  if (check_threshold_violation(ctx->delta, c.baselineBandHigh, c.baselineBandLow, n)) return;
  // Moves a quarter of the way towards the frame. The shift rounds down: a delta of 10 adds 2, 3
  // adds 0 and -1 subtracts 1.
  for (uint16_t i = 0; i < n; ++i) ctx->baseline[i] = static_cast<int16_t>(ctx->baseline[i] + (ctx->delta[i] >> 2));
}

// Needs at least one sample, as image[0] is read before the loop. Ties keep the lowest index, and
// null outputs are skipped.
void palpa_Find_Max_Min(const int16_t *image, uint16_t count, int16_t *max, int16_t *min, uint16_t *maxIndex,
                        uint16_t *minIndex) {
  int16_t hi = image[0], lo = image[0];
  uint16_t hiAt = 0, loAt = 0;
  for (uint16_t i = 1; i < count; ++i) {
    if (image[i] > hi) {
      hi = image[i];
      hiAt = i;
    }
    if (image[i] < lo) {
      lo = image[i];
      loAt = i;
    }
  }
  if (max) *max = hi;
  if (min) *min = lo;
  if (maxIndex) *maxIndex = hiAt;
  if (minIndex) *minIndex = loAt;
}

// Looks for the highest valley between neighbouring samples so that touching fingers separate.
// With 50, 30, 60 in a row, a default of 20 and a limit of 100, the result is 30;
// palpa_Blob_Search takes only samples above it, so 50 and 60 are no longer joined through the
// middle one.
int16_t find_threshold(const int16_t *image, uint8_t rows, uint8_t cols, uint16_t limit, int16_t defaultThreshold) {
  int16_t best = defaultThreshold;
  for (int r = 0; r < rows; ++r) {
    // A sample on the border is tested only along directions where both neighbours exist, which
    // keeps the reads inside the image.
    const bool rowInside = r > 0 && r < rows - 1;
    for (int c = 0; c < cols; ++c) {
      const bool colInside = c > 0 && c < cols - 1;
      const int32_t v = at(image, r, c, cols);
      /* Not above the first neighbour and strictly below the second, along one direction. */
      bool saddle = colInside && v <= at(image, r, c - 1, cols) && at(image, r, c + 1, cols) > v;
      saddle = saddle || (rowInside && v <= at(image, r - 1, c, cols) && at(image, r + 1, c, cols) > v);
      if (rowInside && colInside) {
        saddle = saddle || (v <= at(image, r - 1, c - 1, cols) && at(image, r + 1, c + 1, cols) > v);
        saddle = saddle || (v <= at(image, r - 1, c + 1, cols) && at(image, r + 1, c - 1, cols) > v);
      }
      if (saddle && v >= defaultThreshold && v < static_cast<int32_t>(limit) && v > best)
        best = static_cast<int16_t>(v);
    }
  }
  return best;
}

// A sample equal to the threshold is kept here, but palpa_Blob_Search skips it because it requires
// a value strictly above.
void palpa_image_thd(int16_t *out, const int16_t *in, uint16_t count, int16_t threshold) {
  for (uint16_t i = 0; i < count; ++i) out[i] = in[i] < threshold ? 0 : in[i];
}

// Joins the blobs that meet at one sample and returns their lowest representative, or 0 if no
// neighbour is labelled. table[l - 1] holds the representative of label l. When labels 1 and 2
// meet, the table goes from 1, 2 to 1, 1 and the result is 1.
uint8_t palpa_matchblobs(const uint8_t *neighbours, uint8_t count, uint8_t nextLabel, uint8_t *table) {
  uint8_t least = 0;
  for (uint8_t i = 0; i < count; ++i) {
    if (neighbours[i] == 0) continue;
    const uint8_t rep = table[neighbours[i] - 1];
    if (least == 0 || rep < least) least = rep;
  }
  if (least == 0) return 0;
  for (uint8_t i = 0; i < count; ++i) {
    if (neighbours[i] == 0) continue;
    // Read again for each neighbour, because an earlier merge in this loop may already have
    // changed it.
    const uint8_t rep = table[neighbours[i] - 1];
    if (rep == least) continue;
    // Rewrites each issued label that shared the old representative, not just the neighbour's own.
    // The table stays flat, so one lookup is enough to find a label's blob.
    for (uint8_t l = 1; l < nextLabel; ++l)
      if (table[l - 1] == rep) table[l - 1] = least;
  }
  return least;
}

// Labels the image in one pass and records merges in the table instead of relabelling earlier
// samples. The labels must be zero on entry. The result counts issued labels, not blobs: two
// labels that later merge still count as two.
uint8_t palpa_Blob_Search(const int16_t *image, uint8_t *labels, uint8_t rows, uint8_t cols, uint8_t *table,
                          int16_t threshold, uint8_t eightConnected) {
  uint8_t next = 1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const int i = r * cols + c;
      if (image[i] <= threshold) continue;
      uint8_t around[4];
      uint8_t n = 0;
      // Only neighbours already visited by the row-by-row scan are looked at: left and above, plus
      // the two upper diagonals when eightConnected is set. Positions outside the image count as
      // unlabelled.
      around[n++] = c > 0 ? labels[i - 1] : 0;
      around[n++] = r > 0 ? labels[i - cols] : 0;
      if (eightConnected) {
        around[n++] = (r > 0 && c > 0) ? labels[i - cols - 1] : 0;
        around[n++] = (r > 0 && c < cols - 1) ? labels[i - cols + 1] : 0;
      }
      const uint8_t joined = palpa_matchblobs(around, n, next, table);
      if (joined != 0) {
        labels[i] = joined;
        continue;
      }
      const uint8_t label = next++;
      table[label - 1] = label;
      labels[i] = label;
      // Stops before a further label could be written past the table. Samples not yet visited keep
      // label 0 and belong to no blob.
      if (label == PALPA_MAX_LABELS) return label;
    }
  }
  return static_cast<uint8_t>(next - 1);
}

// Returns positions in 1/128 of a node, as the moments arrive halved and are multiplied by 256.
// Two samples of 100 in columns 2 and 3 give a moment of 100 + 150 = 250, and 250 * 256 / 200 =
// 320, which is 2.5 nodes. A zero sum leaves the outputs as they were.
void palpa_calc_centroid(int16_t *row, int16_t *col, int32_t sum, int64_t rowMoment, int64_t columnMoment) {
  if (sum == 0) return;
  *row = static_cast<int16_t>((rowMoment * 256) / sum);
  *col = static_cast<int16_t>((columnMoment * 256) / sum);
}

// Sums each blob under its representative label, applies the finger test and packs the survivors
// to the front of the cur arrays. Positions come out unscaled and ids are provisional until
// palpa_Finger_Tracking replaces them.
uint8_t palpa_extract_blob_features(const int16_t *image, const uint8_t *labels, const uint8_t *table,
                                    palpa_finger_info *fi, const uint16_t *peakFloorAndMinimumSignal,
                                    uint8_t labelCount, uint8_t maximum, uint16_t rows, uint16_t cols) {
  for (uint32_t k = 0; k < PALPA_MAX_FINGERS; ++k) {
    fi->curRows[k] = fi->curCols[k] = 0;
    fi->curSignals[k] = 0;
    fi->curPeaks[k] = 0;
    fi->curNodes[k] = 0;
  }
  palpa_blob_class cls[PALPA_MAX_CLASSES];
  memset(cls, 0, sizeof cls);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      const uint32_t i = r * cols + c;
      if (labels[i] == 0) continue;
      // Labels that were merged land in the same class here. A representative beyond the class
      // array is left out rather than written past its end.
      const uint32_t k = table[labels[i] - 1] - 1u;
      if (k >= PALPA_MAX_CLASSES) continue;
      const int32_t v = image[i];
      palpa_blob_class &b = cls[k];
      b.signal += v;
      b.rowMoment += (v * static_cast<int32_t>(r)) >> 1;
      b.colMoment += (v * static_cast<int32_t>(c)) >> 1;
      if (v > b.peak) b.peak = static_cast<int16_t>(v);
      ++b.nodes;
    }
  }
  const uint32_t classes = labelCount < PALPA_MAX_CLASSES ? labelCount : PALPA_MAX_CLASSES;
  int32_t highest = 0;
  for (uint32_t k = 0; k < classes; ++k)
    if (cls[k].peak > highest) highest = cls[k].peak;
  const int32_t floor = peakFloorAndMinimumSignal[0];
  const int32_t minimumSignal = peakFloorAndMinimumSignal[1];
  // A blob must rise above both the fixed floor and half the strongest peak. With a floor of 100
  // and a highest peak of 300 the limit is 150: a peak of 150 is refused and 151 passes.
  const int32_t peakLimit = floor > (highest >> 1) ? floor : (highest >> 1);
  const uint32_t most = maximum < PALPA_MAX_FINGERS ? maximum : PALPA_MAX_FINGERS;
  uint8_t f = 0;
  // Classes are taken in label order, which follows the scan from the top left. When there are
  // more fingers than slots, the later ones are dropped, whatever their strength.
  for (uint32_t k = 0; k < classes && f < most; ++k) {
    const palpa_blob_class &b = cls[k];
    // Also skips the empty classes left by merged labels: their signal is 0, which is never above
    // the unsigned minimum.
    if (b.signal <= minimumSignal || b.peak <= peakLimit) continue;
    palpa_calc_centroid(&fi->curRows[f], &fi->curCols[f], b.signal, b.rowMoment, b.colMoment);
    fi->curSignals[f] = b.signal;
    fi->curPeaks[f] = b.peak;
    fi->curNodes[f] = b.nodes;
    fi->curIds[f] = static_cast<int16_t>(f);
    ++f;
  }
  return f;
}

// Gives each current finger an id in three steps: the nearest predicted previous finger within the
// gate, then an unused id, then whatever previous id remains. Only curIds is changed; positions
// and history are left to palpa_sFingerInfoUpdate.
uint8_t palpa_Finger_Tracking(palpa_finger_info *fi, uint8_t count, uint8_t mode) {
  const uint32_t n = count < PALPA_MAX_FINGERS ? count : PALPA_MAX_FINGERS;
  const uint32_t p = fi->prevCount < PALPA_MAX_FINGERS ? fi->prevCount : PALPA_MAX_FINGERS;
  /* 64-bit: the signal term of wide blobs does not fit a 32-bit square. */
  uint64_t d[PALPA_MAX_FINGERS][PALPA_MAX_FINGERS];
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < p; ++j) {
      // The previous position plus its last step predicts where the finger is now. Velocities
      // share the index of the prev arrays because palpa_sFingerInfoUpdate stores both in the same
      // slot.
      const int16_t predRow = static_cast<int16_t>(fi->prevRows[j] + fi->rowVel[j]);
      const int16_t predCol = static_cast<int16_t>(fi->prevCols[j] + fi->colVel[j]);
      d[i][j] = squared(fi->curRows[i] - predRow) + squared(fi->curCols[i] - predCol);
      // While fingers move fast, position alone is less reliable, so a change in signal adds to
      // the distance: a difference of 800 becomes 100 after the shift and adds 10000. The gate is
      // widened below under the same condition.
      if (fi->movingCount != 0)
        d[i][j] += squared((static_cast<int64_t>(fi->prevSignals[j]) - fi->curSignals[i]) >> 3);
    }
  }
  uint64_t gate = mode <= 1 ? fi->gate : fi->gateHigh;
  if (fi->movingCount != 0) gate += static_cast<uint64_t>(fi->widen1) + fi->widen2;

  bool curDone[PALPA_MAX_FINGERS] = {false}, prevDone[PALPA_MAX_FINGERS] = {false};
  int16_t ids[PALPA_MAX_FINGERS] = {0};
  uint32_t open = n;
  /* The closest unmatched pair, ties to the lowest current, then previous, index. */
  auto closest = [&](uint32_t *bi, uint32_t *bj) {
    bool found = false;
    for (uint32_t i = 0; i < n; ++i) {
      if (curDone[i]) continue;
      for (uint32_t j = 0; j < p; ++j) {
        if (prevDone[j]) continue;
        if (!found || d[i][j] < d[*bi][*bj]) {
          *bi = i;
          *bj = j;
          found = true;
        }
      }
    }
    return found;
  };
  for (uint32_t pass = 0; pass < p && open > 0; ++pass) {
    uint32_t bi = 0, bj = 0;
    // The pair found is the closest one left, so once it reaches the gate every other open pair
    // does too.
    if (!closest(&bi, &bj) || d[bi][bj] >= gate) break;
    ids[bi] = static_cast<int16_t>(fi->prevIds[bj]);
    curDone[bi] = prevDone[bj] = true;
    --open;
  }
  bool taken[PALPA_MAX_FINGERS] = {false};
  // Ids of unmatched previous fingers are reserved as well. Otherwise a new finger could inherit
  // the id of one that just lifted, and palpa_sFingerInfoUpdate would smooth between two unrelated
  // positions.
  for (uint32_t j = 0; j < p; ++j)
    if (fi->prevIds[j] < PALPA_MAX_FINGERS) taken[fi->prevIds[j]] = true;
  for (uint32_t i = 0; i < n; ++i) {
    if (curDone[i]) continue;
    for (uint32_t id = 0; id < PALPA_MAX_FINGERS; ++id) {
      if (taken[id]) continue;
      taken[id] = true;
      ids[i] = static_cast<int16_t>(id);
      curDone[i] = true;
      --open;
      break;
    }
  }
  /* All ids taken: the rest take the ids of the closest remaining previous fingers. */
  while (open > 0) {
    uint32_t bi = 0, bj = 0;
    // The gate is ignored here, since a finger must get an id even when no previous one is near.
    if (!closest(&bi, &bj)) break;
    ids[bi] = static_cast<int16_t>(fi->prevIds[bj]);
    curDone[bi] = prevDone[bj] = true;
    --open;
  }
  for (uint32_t i = 0; i < n; ++i) fi->curIds[i] = ids[i];
  return count;
}

// Smooths each continuing finger, derives its velocity and saves the result as history for the
// next frame. It expects final ids and unscaled positions.
void palpa_sFingerInfoUpdate(palpa_finger_info *fi, uint8_t count) {
  const uint32_t n = count < PALPA_MAX_FINGERS ? count : PALPA_MAX_FINGERS;
  const uint32_t p = fi->prevCount < PALPA_MAX_FINGERS ? fi->prevCount : PALPA_MAX_FINGERS;
  // Cleared first so that a finger with no predecessor has zero velocity and is predicted to stay
  // where it is.
  for (uint32_t k = 0; k < PALPA_MAX_FINGERS; ++k) fi->rowVel[k] = fi->colVel[k] = 0;
  fi->movingCount = 0;
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t k = 0; k < p; ++k) {
      if (fi->curIds[i] != static_cast<int16_t>(fi->prevIds[k])) continue;
      // Seven eighths of the new position and one eighth of the old: previous 1000 and current
      // 1080 give 8560 >> 3 = 1070, so the velocity is 70. The smoothed value replaces the current
      // one and is what gets reported.
      const int16_t row = static_cast<int16_t>((fi->prevRows[k] + 7 * fi->curRows[i]) >> 3);
      const int16_t col = static_cast<int16_t>((fi->prevCols[k] + 7 * fi->curCols[i]) >> 3);
      fi->rowVel[i] = static_cast<int16_t>(row - fi->prevRows[k]);
      fi->colVel[i] = static_cast<int16_t>(col - fi->prevCols[k]);
      fi->curRows[i] = row;
      fi->curCols[i] = col;
      const int32_t vr = fi->rowVel[i] >> 4, vc = fi->colVel[i] >> 4;
      const int16_t speed = static_cast<int16_t>(static_cast<uint16_t>(vr * vr + vc * vc));
      // Counts fingers that are both fast and strong; the next palpa_Finger_Tracking reads the
      // count. Velocities of 64 and 48 become 4 and 3, and 16 + 9 = 25 passes the limit of 20.
      if (speed > 20 && fi->curSignals[i] >= 701) ++fi->movingCount;
      break;
    }
  }
  // Unused slots are emptied too, so no finger from an earlier frame can linger behind prevCount.
  for (uint32_t k = 0; k < PALPA_MAX_FINGERS; ++k) {
    const bool live = k < n;
    fi->prevRows[k] = live ? fi->curRows[k] : 0;
    fi->prevCols[k] = live ? fi->curCols[k] : 0;
    fi->prevSignals[k] = live ? fi->curSignals[k] : 0;
    fi->prevIds[k] = live ? static_cast<uint16_t>(fi->curIds[k]) : PALPA_EMPTY_ID;
  }
  fi->prevCount = static_cast<uint8_t>(n);
}

void palpa_sFingerInfoUpdate_clear(palpa_finger_info *fi) {
  for (uint32_t k = 0; k < PALPA_MAX_FINGERS; ++k) {
    fi->prevIds[k] = PALPA_EMPTY_ID;
    fi->prevRows[k] = fi->prevCols[k] = 0;
    fi->rowVel[k] = fi->colVel[k] = 0;
    fi->prevSignals[k] = 0;
    fi->curIds[k] = 0;
    fi->curRows[k] = fi->curCols[k] = 0;
    fi->curSignals[k] = 0;
    fi->curPeaks[k] = 0;
    fi->curNodes[k] = 0;
  }
  fi->prevCount = 0;
  fi->movingCount = 0;
}

void palpa_scale_positions(const palpa_config *c, palpa_finger_info *fi, uint8_t count) {
  float scaleX, shiftX, scaleY, shiftY;
  axis(c->geometry[1], c->geometry[3], c->geometry[5], &scaleX, &shiftX);
  axis(c->geometry[0], c->geometry[2], c->geometry[4], &scaleY, &shiftY);
  const uint32_t n = count < PALPA_MAX_FINGERS ? count : PALPA_MAX_FINGERS;
  for (uint32_t i = 0; i < n; ++i) {
    float x = static_cast<float>(fi->curCols[i]) / 128.0f;
    float y = static_cast<float>(fi->curRows[i]) / 128.0f;
    // Mirroring happens in node units, before offset and scale: with 20 columns, 5.5 becomes 13.5.
    if (c->axisFlags[0]) x = static_cast<float>(c->cols - 1) - x;
    if (c->axisFlags[1]) y = static_cast<float>(c->rows - 1) - y;
    int16_t dx = to_i16(scaleX * (shiftX + x));
    int16_t dy = to_i16(scaleY * (shiftY + y));
    // The swap comes last, so scale, shift and mirroring always refer to the sensor's own columns
    // and rows.
    if (c->axisFlags[2]) {
      const int16_t t = dx;
      dx = dy;
      dy = t;
    }
    fi->curCols[i] = dx;
    fi->curRows[i] = dy;
  }
}

// The band includes both limits: a sample equal to high or low is accepted. An empty range gives
// 0.
uint8_t check_threshold_violation(const int16_t *samples, int16_t high, int16_t low, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    if (samples[i] > high || samples[i] < low) return 1;
  return 0;
}

int16_t palpa_image_avg(const int16_t *samples, uint16_t count) {
  if (count == 0) return 0;
  // The division truncates toward zero, so a sum of -7 over 2 samples gives -3.
  return static_cast<int16_t>(palpa_Sum(samples, count) / count);
}

int32_t palpa_Sum(const int16_t *samples, uint16_t count) {
  // 32 bits are enough: 65535 samples of -32768 add up to -2147450880, which still fits.
  int32_t sum = 0;
  for (uint16_t i = 0; i < count; ++i) sum += samples[i];
  return sum;
}

void palpa_image_subtract(int16_t *out, const int16_t *a, const int16_t *b, uint16_t count) {
  // The difference wraps to 16 bits: 30000 minus -10000 is 40000, stored as -25536.
  for (uint16_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(a[i] - b[i]);
}

}  // extern "C"
