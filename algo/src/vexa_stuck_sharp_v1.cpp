/* Stuck-baseline check of the Sharp v1 panel. It follows the delta's extremes from frame to
 * frame and looks for the imprints of a baseline captured at the wrong moment: an extreme
 * that stays in place beyond the touch levels, a mirror image of what the last capture took
 * away, nodes beyond the levels gathering in the border columns and a left-right imbalance
 * that jumps from row to row. A signal confirmed on entry 0x51e frames asks for a capture.
 * Frame thread only. */
#include <string.h>

#include "vexa_finger_extraction.h"
#include "vexa_image_utils.h"
#include "vexa_palm_rejection.h"
#include "vexa_panel_variants.h"
#include "vexa_runtime.h"
#include "vexa_signal_conditioning.h"

namespace {

// Judges once per frame whether the delta looks like a stuck baseline, returning 1 to ask for a
// capture and 0 otherwise. Each call compares the current extremes with those kept in g, updates
// three steadiness words in tr.reset_stuck_state, and combines them with scores, border counts and
// mirror tests into one verdict. That verdict has to be confirmed over stuckFrames before it is
// reported. The history is replaced only at the end, so the earlier steps still see the previous
// frame. The shared scratch buffers are overwritten on the way.
constexpr int16_t kNoMax = -10000, kNoMin = 10000;
constexpr uint16_t kNoIndex = 0xFFFFu;
/* Steadiness words and edge-pair frames stop here. */
constexpr uint32_t kStateLimit = 72000;
constexpr uint16_t kEdgePairLimit = 500;
/* A confirmation run survives this many frames without a signal, short of it. */
constexpr int16_t kConfirmGap = 3;
constexpr uint32_t kJumpLimit = 0xFFFFu;

// What one frame leaves for the next. The Decay fields count frames that speak against a
// steadiness word: highMaxDecay for state[2], steadyMaxDecay for state[0] and steadyMinDecay for
// state[1]. The Idle fields count frames in which an armed mirror test saw no extreme beyond its
// level.
struct History {
  int16_t prevMax, prevMin;
  uint16_t prevMaxIndex, prevMinIndex;
  uint16_t prevMaxCol, prevMinCol;
  int16_t highMaxDecay, steadyMaxDecay, steadyMinDecay;
  int16_t lowFlagIdle, highFlagIdle;
  uint16_t edgePairFrames;
  int16_t confirmCount, confirmGap;
};
// These starting values keep the first frame from looking steady: index 0xFFFF lies many rows away
// from a real node, so adjacent() fails.
constexpr History kStart = {kNoMax, kNoMin, kNoIndex, kNoIndex, kNoIndex, kNoIndex, 0, 0, 0, 0, 0,
                            0, 0, 0};
History g = kStart;

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

/* Within one row of each other, and within one column or across the wrap between the first
 * and the last column. */
bool adjacent(uint16_t p, uint16_t q) {
  const uint32_t cols = tr.cols;
  const int32_t dr = (int32_t)(p / cols) - (int32_t)(q / cols);
  const uint32_t cp = p % cols, cq = q % cols;
  const int32_t dc = (int32_t)cp - (int32_t)cq;
  // With 16 columns, node 31 (row 1, column 15) and node 32 (row 2, column 0) are adjacent through
  // this case.
  const bool wrap = (cp == 0 && cq == cols - 1u) || (cq == 0 && cp == cols - 1u);
  return dr >= -1 && dr <= 1 && ((dc >= -1 && dc <= 1) || wrap);
}

void count_up(uint32_t *word) {
  if (*word < kStateLimit) *word += 1;
}

// Stops at the top of the range, as a wrap to a negative count would undo the comparisons made
// with it.
void tick(int16_t *count) {
  if (*count < INT16_MAX) *count += 1;
}

/* A multiple of a configured period above its floor; a period of 0 (or below) never comes. */
bool rearm(uint32_t word, int16_t floor, int16_t period) {
  // With floor 500 and period 200, word 600 passes and 700 does not. A word resting at its limit
  // of 72000 passes on each frame if the period divides 72000.
  return period > 0 && (int64_t)word > floor && word % (uint32_t)period == 0;
}

int16_t narrow(int32_t v) { return (int16_t)(v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v)); }

}  // namespace

extern "C" void vexa_stuck_sharp_v1_init(void) { g = kStart; }

extern "C" uint16_t checkStuck_Baseline_Sharp_Vendrel_v1(int16_t *delta, const vexa_config *config) {
  const vexa_cfg_variant &v = config->variant;
  const uint32_t rows = tr.rows, cols = tr.cols, nodes = tr.nodes;
  uint32_t *state = tr.reset_stuck_state;
  // lowMag is a positive size; the negative side is always tested against -lowMag.
  const int32_t high = v.a000, lowMag = v.a001;

  /* 1. Re-arming of the mirror tests. */
  if (rearm(state[0], v.a028, v.a029)) tr.reset_low_flag = 1;
  // Both tests read the counts as earlier frames left them, because step 4 updates them later. A
  // long steady maximum arms the test against the captured minimum, and a long steady minimum the
  // other one.
  if (rearm(state[1], v.a02a, v.a02b)) tr.reset_high_flag = 1;

  /* 2. Extremes. */
  int16_t max = 0, min = 0;
  uint16_t maxIndex = 0, minIndex = 0;
  Find_Max_Min(delta, (uint16_t)nodes, &max, &min, &maxIndex, &minIndex);
  const uint16_t maxCol = (uint16_t)(maxIndex % cols), minCol = (uint16_t)(minIndex % cols);
  const bool sumHigh = (int16_t)(min + max) > v.a016;
  // Gives the high level a hysteresis: with high 100 and a017 at 20, the first maximum above 100
  // lowers the level to 80 for as long as the offset stays nonzero.
  if (stuck_high_offset == 0 && max > high) stuck_high_offset = v.a017;
  const bool maxHigh = max > high - stuck_high_offset;
  const bool minLow = min < -lowMag;
  const bool maxKeepCol = maxCol == g.prevMaxCol && max < v.a019 * high;
  const bool minKeepCol = minCol == g.prevMinCol && min < v.a019 * lowMag;

  /* 3. Steadiness. */
  const bool maxStay = adjacent(maxIndex, g.prevMaxIndex) &&
                       magnitude((int16_t)(max - g.prevMax)) < v.a006 * (maxKeepCol ? v.a019 : 1);
  const bool minStay = adjacent(minIndex, g.prevMinIndex) &&
                       magnitude((int16_t)(min - g.prevMin)) < v.a006 * (minKeepCol ? v.a019 : 1);
  // Stuck means both in place since the last frame and beyond the level; either one alone does not
  // count.
  const bool maxStuck = maxStay && maxHigh, minStuck = minStay && minLow;
  const bool anyStuck = maxStuck || minStuck, bothStuck = maxStuck && minStuck;

  /* 4. Steadiness counts. */
  if (maxStuck && max < v.a01a) {
    // state[2] counts only steady maxima below a01a, while state[0] below has no upper bound.
    count_up(&state[2]);
    g.highMaxDecay = 0;
  } else if (state[2] != 0) {
    if (!(maxKeepCol || (maxHigh && max < v.a01a))) tick(&g.highMaxDecay);
    // The word is cleared after a01b decaying frames, which need not be consecutive: a frame that
    // neither counts nor decays leaves both numbers as they are.
    if (g.highMaxDecay >= v.a01b) g.highMaxDecay = 0, state[2] = 0;
  }
  if (maxStuck) {
    count_up(&state[0]);
    g.steadyMaxDecay = 0;
  } else if (state[0] != 0) {
    // A maximum that moves but stays high neither raises nor decays the word.
    if (!maxHigh) tick(&g.steadyMaxDecay);
    if (g.steadyMaxDecay >= v.a01b) g.steadyMaxDecay = 0, state[0] = 0;
  }
  if (minStuck) {
    count_up(&state[1]);
    g.steadyMinDecay = 0;
  } else if (state[1] != 0) {
    if (!(minKeepCol || minLow)) tick(&g.steadyMinDecay);
    if (g.steadyMinDecay >= v.a01b) g.steadyMinDecay = 0, state[1] = 0;
  }

  /* 5. Column steadiness of the maximum. */
  const uint32_t d = (uint32_t)magnitude((int16_t)(maxIndex - g.prevMaxIndex)) % cols;
  // The index distance modulo the columns is tested. With 16 columns a move from 35 to 67 gives 0
  // and one from 35 to 50 gives 15, so both count; a move from 35 to 36 gives 1 and does not.
  const bool maxColSteady = (d == 0 || d == cols - 1u) && maxHigh;

  /* 6. The mirror of the minimum the last capture saw. */
  bool maxMirror = false;
  // The range test has to come first, because the captured index is used to read delta below.
  if (tr.reset_low_flag && tr.reset_delta_min_index < nodes) {
    const uint16_t p = tr.reset_delta_min_index;
    const int32_t s = tr.reset_delta_min;
    int32_t m;
    bool place;
    if (adjacent(maxIndex, p)) {
      // A baseline that absorbed a dip shows a peak of about the same size. With a captured
      // minimum of -200 and a maximum of 190 the remainder is 10, well under three quarters of 190
      // (142), so the mirror holds.
      m = magnitude(max + s);
      place = true;
    } else {
      m = magnitude(delta[p] + s);
      // With the maximum elsewhere, the captured node itself must be near the level and cancel out
      // to less than three quarters of its own value.
      place = delta[p] > high - v.a01c && m < (3 * delta[p]) >> 2;
    }
    maxMirror = place && m < (3 * max) >> 2 && maxHigh;
    if (maxHigh) {
      g.lowFlagIdle = 0;
    } else {
      tick(&g.lowFlagIdle);
    }
    // After more than a01d idle frames in a row the test is disarmed, until the flag is set again
    // as in step 1.
    if (g.lowFlagIdle > v.a01d) {
      g.lowFlagIdle = 0;
      tr.reset_low_flag = 0;
    }
  }
  /* 7. And of the maximum. */
  bool minMirror = false;
  if (tr.reset_high_flag && tr.reset_delta_max_index < nodes) {
    const uint16_t p = tr.reset_delta_max_index;
    const int32_t s = tr.reset_delta_max;
    int32_t m;
    bool place;
    if (adjacent(minIndex, p)) {
      m = magnitude(min + s);
      place = true;
    } else {
      m = magnitude(delta[p] + s);
      place = -delta[p] > lowMag - v.a01e && m < (-3 * delta[p]) >> 2;
    }
    // min is negative here, so -3 * min is positive and the shift gives three quarters of its
    // size.
    minMirror = place && m < (-3 * min) >> 2 && minLow;
    if (minLow) {
      g.highFlagIdle = 0;
    } else {
      tick(&g.highFlagIdle);
    }
    if (g.highFlagIdle > v.a01d) {
      g.highFlagIdle = 0;
      tr.reset_high_flag = 0;
    }
  }

  /* 8. Scores and counts. */
  const bool minDominant = v.a005 * -(int32_t)min > v.a004 * (int32_t)max;
  const int16_t scoreDiff = (int16_t)(tr.frame_score - tr.baseline_score);
  const int scoreLevel = scoreDiff > v.a008 ? 2 : (scoreDiff > v.a007 ? 1 : 0);
  const int16_t d0 = (int16_t)(tr.frame_region_scores[0] - tr.baseline_region_scores[0]);
  const int16_t d1 = (int16_t)(tr.frame_region_scores[1] - tr.baseline_region_scores[1]);
  const bool col0Shift = magnitude(d0) > v.a01f, lastShift = magnitude(d1) > v.a01f;
  const int16_t lowLevel = narrow(-lowMag);
  const uint32_t pos = PixelCountAboveThd(delta, (uint16_t)nodes, (int16_t)high);
  const uint32_t neg = PixelCountBelowThd(delta, (uint16_t)nodes, lowLevel);
  // One node below the low level is tolerated when the maximum reaches above a01a, otherwise none.
  const bool cleanExtremes = (max > v.a01a && neg < 2) || (max <= v.a01a && neg == 0);
  const bool waterFree = tr.water_debounce == 0;
  uint32_t posFirst = 0, posLast = 0, negFirst = 0, negLast = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    const int16_t a = delta[r * cols], z = delta[r * cols + cols - 1u];
    posFirst += a > high;
    negFirst += a < lowLevel;
    posLast += z > high;
    negLast += z < lowLevel;
  }

  /* 9. Left-right imbalance and how much it jumps from row to row. */
  memset(scratch, 0, nodes * sizeof(int16_t));
  // Only the first column of each row is filled below; the rest stays zero.
  memset(scratch2, 0, nodes * sizeof(int16_t));
  uint32_t jumps = 0;
  int16_t before = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    const int16_t e = (int16_t)(delta[r * cols] - delta[r * cols + cols - 1u]);
    scratch[r * cols] = e;
    if (r > 0) {
      const int16_t step = (int16_t)(e - before);
      scratch2[r * cols] = step;
      // A quarter of the step is compared. Imbalances of 40 and then 240 give a step of 200 and a
      // value of 50, which is added if a00c is below 50.
      const int16_t gStep = (int16_t)(step >> 2);
      /* The accumulator sums the size of the jumps beyond either level. */
      if (gStep > v.a00c && gStep > 0) {
        jumps += (uint32_t)gStep;
      } else if (gStep < v.a00d && gStep < 0) {
        jumps += (uint32_t)-gStep;
      }
      if (jumps > kJumpLimit) jumps = kJumpLimit;
    }
    before = e;
  }
  const bool jumpy = (int32_t)jumps >= v.a020;

  /* 10. Border patterns and levels. */
  const bool edgePair = posFirst + posLast == pos && negFirst + negLast == neg &&
                        posFirst + negFirst > 0 && posLast + negLast > 0 && pos >= 2 && neg >= 2;
  // Holds when the nodes beyond either level all lie in the same border column.
  const bool oneEdge =
      jumpy && pos + neg > 0 &&
      ((posFirst == pos && negFirst == neg && posLast == 0 && negLast == 0) ||
       (posLast == pos && negLast == neg && posFirst == 0 && negFirst == 0));
  const bool fewNeg = (int32_t)neg < v.a022;
  const bool many = (int32_t)pos > v.a021 || (int32_t)neg > v.a021;
  const bool either = minLow || maxHigh;
  const bool col0Big = magnitude(d0) > v.a024, lastBig = magnitude(d1) > v.a024;
  const bool scoreBig = magnitude(scoreDiff) > v.a023;
  const bool col0Huge = magnitude(d0) > v.a026;
  // The product is formed in 64 bits, so a large factor cannot overflow it.
  const bool negDominant = (int32_t)neg > v.a010 + (int32_t)pos ||
                           (many && (int64_t)neg > (int64_t)v.a027 * pos);
  const bool posDominant =
      (int32_t)pos > v.a011 && (neg == 0 || (int64_t)pos > (int64_t)v.a012 * neg);
  const bool scoreQuiet = scoreLevel == 0 && !(col0Huge && oneEdge && sumHigh && posDominant);

  /* 11. Signal. */
  const bool fresh = tr.post_reset_done == 0;
  // Two depths for the minimum: with a02f 300, lowMag 100 and a030 50 they are -300 and -150. Most
  // tests below use the second only while no capture has been completed.
  const int32_t deepMin = -(int32_t)v.a02f, freshMin = -((int32_t)lowMag + v.a030);
  bool signal = maxMirror;
  if (anyStuck && !maxMirror) {
    // The run changes only in frames with a stuck extreme; a frame without one leaves it alone,
    // and a stuck frame without the pattern ends it.
    g.edgePairFrames = edgePair ? (uint16_t)(g.edgePairFrames < kEdgePairLimit ? g.edgePairFrames + 1
                                                                               : kEdgePairLimit)
                                : 0;
    if (g.edgePairFrames > v.a02c ||
        (fresh && !cleanExtremes && col0Shift && lastShift && tr.palm_flag == VEXA_PALM_NONE)) {
      signal = true;
    }
    if (bothStuck && oneEdge &&
        ((col0Shift && scoreQuiet) || fresh || (int64_t)state[0] > v.a02d)) {
      signal = true;
    }
    if (((int64_t)state[0] > v.a02e || !maxHigh) && (min < deepMin || (fresh && min < freshMin))) {
      signal = true;
    }
    // With a negative minimum this asks for the weighted minimum to outweigh the weighted maximum:
    // at equal weights, max 100 and min -150 give -100 > -150, which holds.
    if ((int64_t)state[2] > v.a031 && maxHigh &&
        -(int32_t)v.a035 * max > (int32_t)v.a036 * min && max < v.a01a) {
      signal = true;
    }
    if (bothStuck && minDominant && (int64_t)state[0] > v.a032) signal = true;
  }
  if (anyStuck && ((int64_t)state[1] > v.a033 || (minMirror && !maxHigh)) &&
      (min < deepMin || min < freshMin)) {
    signal = true;
  }
  // The first route needs a dry panel, quiet scores and a stuck extreme, so a mirror alone is not
  // enough. The second rests on negative dominance and score shifts, whatever the signal says.
  const bool fires =
      (signal && waterFree && scoreQuiet && anyStuck) ||
      (minDominant && negDominant &&
       (scoreBig || (either && col0Big && lastBig && many && !fewNeg &&
                     tr.palm_flag != VEXA_PALM_CONFIRMED)));

  /* 12. Confirmation. */
  int32_t confirmed;
  if (fires || (bothStuck && (int32_t)g.edgePairFrames > v.a034)) {
    tick(&g.confirmCount);
    g.confirmGap = 0;
    confirmed = g.confirmCount;
  } else if (maxColSteady) {
    tick(&g.confirmGap);
    // Gap frames 1 and 2 leave the count as it was and the third clears it. This grace applies
    // only while the maximum keeps its column; otherwise the run ends at once.
    if (g.confirmGap < kConfirmGap) {
      confirmed = g.confirmCount;
      /* The run holds on to the maximum it was confirming. */
      if (g.confirmCount != 0) {
        max = g.prevMax;
        maxIndex = g.prevMaxIndex;
      }
    } else {
      g.confirmCount = g.confirmGap = 0;
      confirmed = 0;
    }
  } else {
    g.confirmCount = g.confirmGap = 0;
    confirmed = 0;
  }

  /* 13. Result. */
  if (confirmed >= (int32_t)config->baseline.stuckFrames) {
    // The old extremes belong to the baseline about to be replaced. Dropping them keeps the next
    // frame from counting as steady against them.
    g.prevMaxIndex = kNoIndex;
    g.prevMax = kNoMax;
    g.prevMin = kNoMin;
    memset(tr.reset_stuck_state, 0, sizeof tr.reset_stuck_state);
    g.confirmCount = 0;
    return 1;
  }
  g.prevMin = min;
  g.prevMinIndex = minIndex;
  g.prevMinCol = minCol;
  // max and maxIndex may be the values held by the confirmation run, while maxCol is this frame's
  // own.
  g.prevMax = max;
  g.prevMaxIndex = maxIndex;
  g.prevMaxCol = maxCol;
  return 0;
}
