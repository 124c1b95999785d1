/* Charger-noise detection: on the line profile through the frame's strongest sample it finds
 * spikes and dips, decides from how much of the line they cover whether the frame shows
 * charger noise, and then walks the kernel bank for the scale at which the touch stands out
 * best against the noise away from it. Every list lives in the handler's block; nothing is
 * allocated per call. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "vexa_charger_noise.h"

extern "C" {
// Least peak that both runs need before spike detection may join them across a valley, in the
// units of the samples.
const int32_t SPIKE_HEIGHT_SPLIT_THRESH_Q = 800;
// Deepest valley that is still bridged, measured from the lower of the two peaks.
const int32_t MIN_VALLEY_BETWEEN_TWO_SPIKES_Q = 480;
}

namespace {

// The value has to stay first and the index second, because the pair comparator reads the struct
// as two int32_t.
struct Pair {
  int32_t value, index;
};

/* A run of joined samples and what the sweep needs of it. */
struct Region {
  // Samples arrive from highest to lowest, so the seed's value is the peak and the last value
  // joined is the lowest so far. The boundary values are what takes() compares a new neighbour
  // with.
  int32_t seed, peak;
  int32_t lastIndex, lastValue;
  int32_t leftBoundary, rightBoundary;
  int32_t leftEnd, rightEnd;
};

/* Per sample: the region it joined (-1 unvisited), and at the two ends of a run the index of
 * the other end. */
struct Link {
  // otherEnd is kept up to date at the two ends of a run only; inside a run it goes stale and must
  // not be read.
  int32_t region, otherEnd;
};

constexpr int32_t kUntracked = VEXA_CHARGER_UNTRACKED;
constexpr float kGainStop = 0.15f;
// Used when width_hint finds no measurable flank and returns -1.
constexpr int32_t kDefaultWidth = 5;
// Hint for a profile without any spike. It is not negative, so the caller uses it as it stands
// instead of kDefaultWidth.
constexpr int32_t kEmptyHint = 6;

Pair *pairs_a(vexa_charger_noise_state *s) { return reinterpret_cast<Pair *>(s->pairsA); }
Pair *pairs_b(vexa_charger_noise_state *s) { return reinterpret_cast<Pair *>(s->pairsB); }
vexa_charger_noise_spike *spikes_a(vexa_charger_noise_state *s) {
  return reinterpret_cast<vexa_charger_noise_spike *>(s->spikesA);
}
vexa_charger_noise_spike *spikes_b(vexa_charger_noise_state *s) {
  return reinterpret_cast<vexa_charger_noise_spike *>(s->spikesB);
}
// The four lists are shared between phases: 0 holds selected or reference spans, 1 candidates or
// refined ones, 2 and 3 the ordered copies. width_hint overwrites list 0 and raw_ratio overwrites
// 0 and 2, so nothing still needed may sit there when they are called.
vexa_charger_noise_span *span_list(vexa_charger_noise_state *s, int k) {
  return reinterpret_cast<vexa_charger_noise_span *>(s->spans[k]);
}

// v must be above INT32_MIN, whose negative does not fit.
int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

/* Whether a region with this peak and boundary value facing the sample takes it. */
bool takes(const vexa_charger_noise_state *s, const Region &r, int32_t boundary, int32_t v,
           int32_t *drop) {
  // h is the drop below the region's peak and d the step down from its edge. Neither is negative,
  // because samples visited earlier are at least as high as v.
  const int32_t h = r.peak - v;
  const int32_t d = boundary - v;
  *drop = h;
  if (h <= r.peak / 2) return true;
  // Below half the peak a sample joins only on a steep enough step. With a peak of 1000, a
  // boundary of 450 and a slope of 0.25, v = 200 gives h = 800 and d = 250, which passes 200 and
  // joins if splitDepth allows; v = 400 gives d = 50 against 150 and is turned away.
  return !((float)h * s->splitSlope > (float)d || d < s->splitDepth);
}

/* The region a run belongs to is the one its left end carries. */
int32_t run_region(const Link *links, int32_t leftEnd) { return links[leftEnd].region; }

void start_region(Region *regions, int32_t *count, Link *links, int32_t i, int32_t v) {
  const int32_t k = (*count)++;
  regions[k] = Region{i, v, i, v, v, v, i, i};
  links[i] = Link{k, i};
}

// Extends the run ending at i - 1. Only the links of the two ends are rewritten, so the cost does
// not depend on the run's length.
void join_from_left(Region &r, Link *links, int32_t i, int32_t v) {
  const int32_t leftEnd = links[i - 1].otherEnd;
  r.rightEnd = i;
  r.rightBoundary = v;
  r.lastIndex = i;
  r.lastValue = v;
  links[i] = Link{links[leftEnd].region, leftEnd};
  links[leftEnd].otherEnd = i;
}

void join_from_right(Region &r, Link *links, int32_t i, int32_t v, int32_t regionId) {
  const int32_t rightEnd = links[i + 1].otherEnd;
  r.leftEnd = i;
  r.leftBoundary = v;
  r.lastIndex = i;
  r.lastValue = v;
  // i becomes the left end, so it has to carry the region id: run_region looks nowhere else.
  links[i] = Link{regionId, rightEnd};
  links[rightEnd].otherEnd = i;
}

/* Spans re-ordered by left index, repeatedly taking the smallest left index above the last
 * one taken (a repeated left index is dropped); the spans of `with` follow the same order. */
int32_t order_spans(const vexa_charger_noise_span *in, const vexa_charger_noise_span *with,
                    int32_t n, vexa_charger_noise_span *out, vexa_charger_noise_span *outWith) {
  int32_t taken = 0;
  // Wider than the indices, so that the first pass accepts any left index.
  int64_t previous = INT64_MIN;
  for (;;) {
    int32_t best = -1;
    for (int32_t k = 0; k < n; ++k) {
      if (in[k].left > previous && (best < 0 || in[k].left < in[best].left)) best = k;
    }
    // Left indices 12, 3, 12 come out as 3, 12 with a count of 2, so callers must go on with the
    // returned count and not with n. The first of two equal entries is the one kept.
    if (best < 0) return taken;
    out[taken] = in[best];
    if (with != nullptr) outWith[taken] = with[best];
    ++taken;
    previous = in[best].left;
  }
}

// Both ends are included, and from must be a valid index.
int32_t largest_in(const int32_t *v, int32_t from, int32_t to) {
  int32_t m = v[from];
  for (int32_t i = from + 1; i <= to; ++i) {
    if (v[i] > m) m = v[i];
  }
  return m;
}

void line_profile(const vexa_charger_noise_state *s, const int32_t *image, int32_t row,
                  int32_t *out) {
  // The image is stored column by column, so neighbours in a row lie rows apart: with 20 rows, row
  // 3 of column 2 is sample 43.
  for (int32_t c = 0; c < s->columns; ++c) out[c] = image[c * s->rows + row];
}

/* Width hint of the touch from the column-maximum profile: twice the half-width at half the
 * base threshold, from the strongest and the last kept span. */
int32_t width_hint(vexa_charger_noise_state *s, const int32_t *m) {
  vexa_charger_noise_spike *spikes = spikes_a(s);
  // With flag 1 the highest run is reported even below the spike threshold, so n is 0 only when
  // the profile has no positive sample.
  const int32_t n = vexa_charger_noise_positive_spike_detection_1D(s, m, s->rows, spikes, 1);
  vexa_charger_noise_span *spans = span_list(s, 0);
  int32_t peak = 0;
  const int32_t c = vexa_charger_noise_sort_spikes(s, spikes, n, m, s->rows, spans, &peak);
  if (c == 0) return kEmptyHint;
  const int32_t half = s->baseThreshold >> 1;
  auto argmax = [m](const vexa_charger_noise_span &sp) {
    int32_t p = sp.left;
    for (int32_t i = sp.left + 1; i <= sp.right; ++i) {
      if (m[i] > m[p]) p = i;
    }
    return p;
  };
  int32_t left = -1, right = -1;
  // sort_spikes lists spans by falling peak, so entry 0 is the strongest and entry c - 1 the
  // weakest kept; with one span they are the same.
  const vexa_charger_noise_span &first = spans[0];
  const int32_t p = argmax(first);
  // A peak in the first four rows gives no left flank to measure.
  if (p > 3) {
    int32_t t = p;
    // Looks inwards from the span's left end for the first sample at the half level. If none
    // reaches it, t stays at p and the distance of 0 counts as not measured.
    for (int32_t i = first.left; i < p; ++i) {
      if (m[i] >= half) {
        t = i;
        break;
      }
    }
    left = p - t;
  }
  const vexa_charger_noise_span &last = spans[c - 1];
  const int32_t q = argmax(last);
  if (s->rows - q > 3) {
    int32_t u = q;
    for (int32_t i = last.right; i > q; --i) {
      if (m[i] >= half) {
        u = i;
        break;
      }
    }
    right = u - q;
  }
  // Distances of 2 and 3 give a width of 6; a single measured distance of 2 is mirrored to give 5.
  if (left > 0 && right > 0) return left + right + 1;
  if (left > 0) return 2 * left + 1;
  if (right > 0) return 2 * right + 1;
  return -1;
}

/* The ratio of the unfiltered profile: spans of its spikes against its own peak. */
float raw_ratio(vexa_charger_noise_state *s, const int32_t *profile, int32_t *peak,
                int32_t *levelB) {
  // Overwrites the first spike list and span lists 0 and 2. When the profile has no positive
  // sample the ratio is 1 and neither *peak nor *levelB is written, so the caller must set both
  // beforehand.
  vexa_charger_noise_spike *spikes = spikes_a(s);
  const int32_t n =
      vexa_charger_noise_positive_spike_detection_1D(s, profile, s->columns, spikes, 1);
  vexa_charger_noise_span *selected = span_list(s, 0);
  vexa_charger_noise_span *ordered = span_list(s, 2);
  const int32_t c =
      vexa_charger_noise_sort_spikes(s, spikes, n, profile, s->columns, selected, peak);
  const int32_t k = order_spans(selected, nullptr, c, ordered, nullptr);
  int32_t levelA = 0;
  return vexa_charger_noise_outside_span_ratio(s, ordered, ordered, k, profile, profile, *peak,
                                               &levelA, levelB);
}

/* Step of the scale scan: false when the candidate spans part from the reference. */
bool spans_stable(const vexa_charger_noise_span *candidates, int32_t count,
                  const vexa_charger_noise_span *reference, int32_t referenceCount,
                  const int32_t *f) {
  for (int32_t k = 0; k < count; ++k) {
    const vexa_charger_noise_span &cand = candidates[k];
    int32_t ov = -1, best = 0;
    // At least one reference is read even when the count is 0. The scale scan sets the count to 0
    // without clearing the list, so entry 0 is then the strongest span of the last scale that had
    // any.
    const int32_t taking = referenceCount > 1 ? referenceCount : 1;
    for (int32_t j = 0; j < taking; ++j) {
      const int32_t lo = cand.left > reference[j].left ? cand.left : reference[j].left;
      const int32_t hi = cand.right < reference[j].right ? cand.right : reference[j].right;
      int32_t o = hi - lo + 1;
      if (o < 0) o = 0;
      // ov starts at -1 so that the first reference is taken even without overlap; after that a
      // strictly larger overlap is needed.
      if (o > ov) {
        ov = o;
        best = j;
      }
    }
    const int32_t width = cand.right - cand.left + 1;
    // Sticking out by at most two samples is accepted when at least two are shared: 10..16 against
    // 11..15 is 7 - 5 = 2 and passes.
    if (width - ov <= 2 && ov > 1) continue;
    if (ov <= 0) return false;
    const vexa_charger_noise_span &ref = reference[best];
    const int32_t a = cand.left > ref.left ? cand.left : ref.left;
    const int32_t b = cand.right < ref.right ? cand.right : ref.right;
    // For a candidate that grew further, the shared part is compared with what lies outside the
    // reference. Growth that stays low is only a wider foot of the same peak.
    const int32_t m = largest_in(f, a, b);
    bool side = false;
    int32_t sidePeak = 0;
    if (cand.left < ref.left && a - 1 >= cand.left) {
      sidePeak = largest_in(f, cand.left, a - 1);
      side = true;
    }
    if (cand.right > ref.right && cand.right >= b + 1) {
      const int32_t r = largest_in(f, b + 1, cand.right);
      sidePeak = side && sidePeak > r ? sidePeak : r;
      side = true;
    }
    // A shared peak of 600 tolerates 300 outside it; 301 means the candidate has taken in another
    // peak.
    if (side && sidePeak > (m >> 1)) return false;
  }
  return true;
}

}  // namespace

// Compares the first int32_t of a record, which for a spike is its left index. Comparing instead
// of subtracting avoids overflow.
extern "C" int vexa_charger_noise_cmp_ascending(const void *a, const void *b) {
  const int32_t x = *static_cast<const int32_t *>(a), y = *static_cast<const int32_t *>(b);
  return (x > y) - (x < y);
}

extern "C" int vexa_charger_noise_cmp_descending(const void *a, const void *b) {
  const int32_t x = *static_cast<const int32_t *>(a), y = *static_cast<const int32_t *>(b);
  return (x < y) - (x > y);
}

/* Equal values keep their index order, so that the sweep does not depend on the sort. */
extern "C" int vexa_charger_noise_cmp_pairs_descending(const void *a, const void *b) {
  const int32_t *x = static_cast<const int32_t *>(a), *y = static_cast<const int32_t *>(b);
  if (x[0] != y[0]) return x[0] < y[0] ? 1 : -1;
  return (x[1] > y[1]) - (x[1] < y[1]);
}

// Visits the positive samples from highest to lowest; each one extends a neighbouring run, joins
// two runs or starts a new one. A second pass from left to right turns runs into spikes, so the
// output is ordered by left index. pairsA, links and regions are rewritten on each call, and n may
// not exceed the longer side of the panel.
extern "C" int32_t vexa_charger_noise_positive_spike_detection_1D(
    vexa_charger_noise_state *s, const int32_t *x, int32_t n, vexa_charger_noise_spike *spikes,
    int32_t flag) {
  if (s == nullptr || x == nullptr || spikes == nullptr || n <= 0) return 0;
  Pair *pairs = pairs_a(s);
  Link *links = reinterpret_cast<Link *>(s->links);
  Region *regions = reinterpret_cast<Region *>(s->regions);
  /* Samples at or below 0 are never swept: only the others are sorted. */
  int32_t swept = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (x[i] > 0) pairs[swept++] = Pair{x[i], i};
    // Reset for every sample, including those never swept: -1 is what stops runs at them and makes
    // the output pass step over them.
    links[i] = Link{-1, -1};
  }
  qsort(pairs, (size_t)swept, sizeof(Pair), vexa_charger_noise_cmp_pairs_descending);

  int32_t regionCount = 0;
  for (int32_t k = 0; k < swept; ++k) {
    const int32_t i = pairs[k].index, v = pairs[k].value;
    const bool leftVisited = i > 0 && links[i - 1].region >= 0;
    const bool rightVisited = i + 1 < n && links[i + 1].region >= 0;
    int32_t leftId = -1, rightId = -1, hl = 0, hr = 0;
    bool leftTakes = false, rightTakes = false;
    if (leftVisited) {
      // i - 1 is the right end of its run, so the id is fetched through its left end. On the other
      // side i + 1 is itself a left end.
      leftId = run_region(links, links[i - 1].otherEnd);
      leftTakes = takes(s, regions[leftId], regions[leftId].rightBoundary, v, &hl);
    }
    if (rightVisited) {
      rightId = run_region(links, i + 1);
      rightTakes = takes(s, regions[rightId], regions[rightId].leftBoundary, v, &hr);
    }
    if (leftTakes && rightTakes) {
      const Region &l = regions[leftId], &r = regions[rightId];
      const int32_t lower = hl < hr ? hl : hr;
      // Peaks of 1200 and 900 with a valley sample of 600 have drops of 600 and 300. The smaller
      // is within 480 and both peaks reach 800, so the runs become one.
      if (lower <= MIN_VALLEY_BETWEEN_TWO_SPIKES_Q && l.peak >= SPIKE_HEIGHT_SPLIT_THRESH_Q &&
          r.peak >= SPIKE_HEIGHT_SPLIT_THRESH_Q) {
        /* One spike through the valley: the left run's region carries on. */
        const int32_t outerLeft = links[i - 1].otherEnd;
        const int32_t outerRight = links[i + 1].otherEnd;
        Region &m = regions[leftId];
        // The higher peak and its seed survive the join, whichever side they come from.
        if (r.peak > m.peak) {
          m.seed = r.seed;
          m.peak = r.peak;
          m.rightEnd = r.rightEnd;
          m.rightBoundary = r.rightBoundary;
          m.leftEnd = i;
          m.leftBoundary = v;
        } else {
          m.rightEnd = i;
          m.rightBoundary = v;
        }
        m.lastIndex = i;
        m.lastValue = v;
        links[i] = Link{leftId, i};
        // Only the outer ends are relinked. Samples of the right run keep their old region id,
        // which does no harm because the id is read at the left end.
        links[outerLeft].otherEnd = outerRight;
        links[outerRight].otherEnd = outerLeft;
        continue;
      }
      // Without a join the sample goes to the region with the larger drop, which is the one with
      // the higher peak; a tie goes left.
      if (hr > hl) {
        leftTakes = false;
      } else {
        rightTakes = false;
      }
    }
    if (leftTakes) {
      join_from_left(regions[leftId], links, i, v);
    } else if (rightTakes) {
      join_from_right(regions[rightId], links, i, v, rightId);
    } else {
      start_region(regions, &regionCount, links, i, v);
    }
  }

  int32_t count = 0, highest = -1, highestLeft = -1, highestRight = -1;
  bool highestEmitted = false;
  for (int32_t j = 0; j < n;) {
    if (links[j].region < 0) {
      ++j;
      continue;
    }
    // j is always the left end of a run here, so this is its right end, and the loop continues
    // just past it.
    const int32_t k = links[j].otherEnd;
    const Region &r = regions[links[j].region];
    const int32_t base = k == j ? 0 : r.lastValue;
    const bool emitted = r.peak > s->spikeThreshold || r.peak - base > s->spikeThreshold;
    // The base is the last value joined, which is the lowest of the run. For a run of one sample
    // it equals the peak.
    if (emitted) spikes[count++] = vexa_charger_noise_spike{j, k, r.peak, r.lastValue};
    if (highest < 0 || r.peak > regions[highest].peak) {
      highest = links[j].region;
      highestLeft = j;
      highestRight = k;
      highestEmitted = emitted;
    }
    j = k + 1;
  }
  // If the highest run missed the threshold, so did the others, and this spike is the sole entry
  // in the list.
  if (flag > 0 && highest >= 0 && !highestEmitted) {
    const Region &r = regions[highest];
    spikes[count++] = vexa_charger_noise_spike{highestLeft, highestRight, r.peak, r.lastValue};
  }
  return count;
}

extern "C" int32_t vexa_charger_noise_both_spike_detection_1D(
    vexa_charger_noise_state *s, int32_t *x, int32_t n, vexa_charger_noise_spike *spikes,
    int32_t *positive, int32_t *negative, int32_t flag) {
  if (s == nullptr || x == nullptr || spikes == nullptr || n <= 0) return 0;
  const int32_t up = vexa_charger_noise_positive_spike_detection_1D(s, x, n, spikes, flag);
  // Dips are found by turning the line over and running the same detection; the line is turned
  // back before returning, so the caller sees it unchanged. Values must be above INT32_MIN.
  for (int32_t i = 0; i < n; ++i) x[i] = -x[i];
  // The dips go behind the positive spikes. The two lists together cannot exceed n entries, since
  // no sample is both above and below 0.
  const int32_t down = vexa_charger_noise_positive_spike_detection_1D(s, x, n, spikes + up, flag);
  // A dip to -300 is stored with peak 300 and base -300, so the sign of the base tells a dip from
  // a spike.
  for (int32_t k = up; k < up + down; ++k) spikes[k].base = -spikes[k].peak;
  // Puts both kinds in one order by left index, which total_span_width relies on.
  qsort(spikes, (size_t)(up + down), sizeof(vexa_charger_noise_spike),
        vexa_charger_noise_cmp_ascending);
  for (int32_t i = 0; i < n; ++i) x[i] = -x[i];
  if (positive != nullptr) *positive = up;
  if (negative != nullptr) *negative = down;
  return up + down;
}

// Number of samples covered once narrow spikes are widened and close ones joined. The spikes must
// be ordered by left index.
extern "C" int32_t vexa_charger_noise_total_span_width(vexa_charger_noise_state *s,
                                                       const vexa_charger_noise_spike *spikes,
                                                       int32_t count, int32_t length) {
  if (s == nullptr || spikes == nullptr || count <= 0) return 0;
  const int32_t m = s->minSpanWidth;
  int32_t total = 0, runLeft = 0, runRight = 0;
  for (int32_t k = 0; k < count; ++k) {
    int32_t l = spikes[k].left, r = spikes[k].right;
    const int32_t w = r - l + 1;
    // The odd sample goes to the right: with a minimum of 4, a spike at 10 alone becomes 9..12. At
    // the ends of the line the span is cut, not shifted, so it can stay narrower.
    if (w < m) {
      const int32_t grow = m - w;
      l -= grow / 2;
      r += grow - grow / 2;
      if (l < 0) l = 0;
      if (r > length - 1) r = length - 1;
    }
    if (k == 0) {
      runLeft = l;
    } else if (l - runRight > s->mergeGap) {
      // With a merge gap of 2, spans 3..6 and 8..10 join into 3..10, while 15..18 starts a new
      // run: 8 + 4 = 12.
      total += runRight - runLeft + 1;
      runLeft = l;
    }
    runRight = r;
  }
  // The last run is still open when the loop ends and is added here.
  return total + runRight - runLeft + 1;
}

// Ranks the spikes by peak and either keeps them all or cuts after the largest drop between ranks.
// The spans come out by falling peak, not by position. With no spikes it returns 0 and leaves
// *peak as it was.
extern "C" int32_t vexa_charger_noise_sort_spikes(vexa_charger_noise_state *s,
                                                  const vexa_charger_noise_spike *spikes,
                                                  int32_t n, const int32_t *profile,
                                                  int32_t length, vexa_charger_noise_span *spans,
                                                  int32_t *peak) {
  if (s == nullptr || spikes == nullptr || spans == nullptr || n <= 0) return 0;
  if (n == 1) {
    spans[0] = vexa_charger_noise_span{spikes[0].left, spikes[0].right};
    if (peak != nullptr) *peak = spikes[0].peak;
    return 1;
  }
  int32_t minimum = profile[0];
  for (int32_t i = 1; i < length; ++i) {
    if (profile[i] < minimum) minimum = profile[i];
  }
  Pair *order = pairs_b(s);
  for (int32_t k = 0; k < n; ++k) order[k] = Pair{spikes[k].peak, k};
  qsort(order, (size_t)n, sizeof(Pair), vexa_charger_noise_cmp_pairs_descending);
  // at is the rank just before the largest drop; the first of equal drops wins.
  int32_t drop = order[0].value - order[1].value, at = 0;
  for (int32_t t = 1; t <= n - 2; ++t) {
    if (order[t].value - order[t + 1].value > drop) {
      drop = order[t].value - order[t + 1].value;
      at = t;
    }
  }
  const vexa_charger_noise_spike &weakest = spikes[order[n - 1].index];
  const int32_t level =
      minimum < s->negativeThreshold ? weakest.peak : weakest.peak - weakest.base;
  // Peaks 900, 850, 300, 250 drop by 50, 550 and 50, so at is 1. If the weakest rises 150 above
  // its base, 150 does not exceed 550 and two spans stay. A weakest spike taller than the largest
  // drop keeps them all.
  const int32_t keep = level > drop ? n - 1 : at;
  for (int32_t t = 0; t <= keep; ++t) {
    const vexa_charger_noise_spike &sp = spikes[order[t].index];
    spans[t] = vexa_charger_noise_span{sp.left, sp.right};
  }
  if (peak != nullptr) *peak = order[0].value;
  return keep + 1;
}

extern "C" float vexa_charger_noise_outside_span_ratio(
    vexa_charger_noise_state *s, const vexa_charger_noise_span *spansA,
    const vexa_charger_noise_span *spansB, int32_t count, const int32_t *signalA,
    const int32_t *signalB, int32_t reference, int32_t *levelA, int32_t *levelB) {
  if (s == nullptr) return 1.0f;
  // Without spans the ratio is 1 and level B is not written.
  if (count <= 0) {
    if (levelA != nullptr) *levelA = s->baseThreshold;
    return 1.0f;
  }
  auto inside = [count](const vexa_charger_noise_span *spans, int32_t i) {
    for (int32_t k = 0; k < count; ++k) {
      if (i >= spans[k].left && i <= spans[k].right) return true;
    }
    return false;
  };
  int64_t sum = 0;
  // a starts at 0, so it never goes negative. b keeps -30000 when the B spans cover the whole
  // line.
  int32_t outside = 0, a = 0, b = -30000;
  for (int32_t i = 0; i < s->columns; ++i) {
    if (!inside(spansA, i)) {
      sum += abs32(signalA[i]);
      ++outside;
    }
    if (!inside(spansB, i)) {
      if (signalA[i] > a) a = signalA[i];
      if (abs32(signalB[i]) > b) b = abs32(signalB[i]);
    }
  }
  const int32_t mean = outside > 0 ? (int32_t)(sum / outside) : 0;
  /* Level B is written last: with one variable for both it is the one that stays. */
  if (levelA != nullptr) *levelA = a;
  if (levelB != nullptr) *levelB = b;
  // A sum of 1000 over 30 columns has an integer mean of 33; against a reference of 660 the ratio
  // is 0.05. A reference of 0 or less gives 0, which avoids the division.
  return reference <= 0 ? 0.0f : (float)mean / (float)reference;
}

// Trims the ends of the span that are not positive and, if it is still wider than w, narrows it to
// a window around its highest sample.
extern "C" void vexa_charger_noise_refine_peak_span(const int32_t *signal,
                                                    vexa_charger_noise_span *span, int32_t w) {
  if (signal == nullptr || span == nullptr) return;
  int32_t l = span->left, r = span->right;
  for (int32_t i = l; i <= r - 1; ++i) {
    if (signal[i] >= 1) {
      l = i;
      break;
    }
  }
  for (int32_t i = r; i >= l + 1; --i) {
    if (signal[i] >= 1) {
      r = i;
      break;
    }
  }
  span->left = l;
  span->right = r;
  if (r - l + 1 <= w) return;
  int32_t p = l;
  for (int32_t i = l + 1; i <= r; ++i) {
    if (signal[i] > signal[p]) p = i;
  }
  // lo and hi lie just outside the window, which is why the result is lo + 1 to hi - 1.
  int32_t lo = p - 1, hi = p + 1;
  for (int32_t k = 0; k < w; ++k) {
    // Once one side is used up the window becomes w samples counted from that end. This stays
    // inside the span because it was wider than w. Testing both ends first also keeps the reads of
    // signal[lo] and signal[hi] in range.
    if (lo < l) {
      hi = lo + w + 1;
    } else if (hi > r) {
      lo = hi - w - 1;
    } else if (signal[lo] > signal[hi]) {
      lo -= 1;
    } else {
      hi += 1;
    }
  }
  span->left = lo + 1;
  span->right = hi - 1;
}

// Smooths with the last kernel of the bank, takes the highest column in the row of index, and
// computes a weighted centre over up to 3 x 3 samples. lineProfile and filteredProfile are
// overwritten.
extern "C" void EstimateRoughTouchPosition(vexa_charger_noise_state *s, const int32_t *image,
                                           int32_t index, int32_t *position) {
  if (position == nullptr) return;
  // Set first, so that every early return leaves an untracked position.
  position[0] = position[1] = kUntracked;
  if (s == nullptr || image == nullptr || s->filterCount < 1 || s->rows < 1) return;
  const vexa_charger_noise_filter &filter = s->filters[s->filterCount - 1];
  int32_t *line = s->lineProfile;
  int32_t *f = s->filteredProfile;
  const int32_t r0 = index % s->rows;
  line_profile(s, image, r0, line);
  vexa_charger_noise_fir_filter(line, f, s->columns, &filter);
  int32_t c0 = 0;
  for (int32_t c = 1; c < s->columns; ++c) {
    if (f[c] > f[c0]) c0 = c;
  }
  const int32_t cLo = c0 - 1 > 0 ? c0 - 1 : 0;
  const int32_t cHi = c0 + 1 < s->columns - 1 ? c0 + 1 : s->columns - 1;
  const int32_t rLo = r0 - 1 > 0 ? r0 - 1 : 0;
  const int32_t rHi = r0 + 1 < s->rows - 1 ? r0 + 1 : s->rows - 1;
  int64_t sum = 0, sumC = 0, sumR = 0;
  for (int32_t r = rLo; r <= rHi; ++r) {
    line_profile(s, image, r, line);
    vexa_charger_noise_fir_filter(line, f, s->columns, &filter);
    for (int32_t c = cLo; c <= cHi; ++c) {
      sum += f[c];
      sumC += (int64_t)c * f[c];
      sumR += (int64_t)r * f[c];
    }
  }
  if (sum <= 0) return;
  /* Position units: 917 per row and 1110 per column, over the Q4 weights. */
  position[0] = (int32_t)(((sumR >> 4) * 917) / sum);
  position[1] = (int32_t)(((sumC >> 4) * 1110) / sum);
}

// Returns 1 when the frame shows charger noise, with the kernel choice and the touched rows in
// info. The result fields get their defaults first, so an early return leaves no values of an
// earlier frame in them.
extern "C" uint8_t vexa_charger_noise_detection(vexa_charger_noise_state *s,
                                                vexa_charger_noise_info *info) {
  if (s == nullptr || info == nullptr) return 0;
  info->noiseDetected = 0;
  info->flagA = info->flagB = 1;
  info->chosenRatio = 0.0f;
  info->rawRatio = 0.0f;
  info->peak = 0;
  info->outsideLevel = s->baseThreshold;
  info->chosenFilter = -1;
  info->noFilterChosen = 0;
  if (!s->enabled || info->image == nullptr) {
    info->touchPresent = 0;
    return 0;
  }
  const int32_t T = s->touchThreshold;
  info->touchPresent = (info->maximum >= T || info->minimum < -T) ? 1 : 0;
  // Returning here skips the position update, so the motion gate has to build up again afterwards.
  if (!info->touchPresent) {
    info->chosenRatio = 0.0f;
    if (!info->analyseWithoutTouch) return 0;
  }

  /* Motion gate: on only while a touch has been followed over three frames in a row at a
   * smoothed speed of at most 100 position units per frame. */
  const int32_t at = info->maximum > abs32(info->minimum) ? info->maxIndex : info->minIndex;
  int32_t pos[2];
  EstimateRoughTouchPosition(s, info->image, at, pos);
  int32_t v = kUntracked;
  // frameClock is only read here and must advance by one per frame; a skipped frame, or an
  // untracked position before it, breaks the chain.
  if (s->positionX >= 0 && s->positionFrame + 1u == s->frameClock) {
    const double dx = (double)pos[0] - (double)s->positionX;
    const double dy = (double)pos[1] - (double)s->positionY;
    const int32_t d = (int32_t)sqrt(dx * dx + dy * dy);
    // Averages the previous step with this one, so it must run before s->speed is replaced. Steps
    // of 60 and 90 give 75 and pass; 150 and 60 give 105 and do not.
    if (s->speed >= 0 && s->speedFrame + 1u == s->frameClock) v = (s->speed + d) >> 1;
    s->speedFrame = s->frameClock;
    s->speed = d;
  }
  s->positionFrame = s->frameClock;
  s->positionX = pos[0];
  s->positionY = pos[1];
  if (v < 0 || v > 100) return 0;

  const int32_t cols = s->columns;
  int32_t *p = s->lineProfile;
  // Has to follow the position estimate, which uses this buffer as scratch.
  line_profile(s, info->image, at % s->rows, p);
  int32_t npos = 0;
  for (int32_t c = 0; c < cols; ++c) npos += p[c] > 0;

  vexa_charger_noise_spike *all = spikes_a(s);
  vexa_charger_noise_spike *strong = spikes_b(s);
  int32_t up = 0, down = 0;
  const int32_t n = vexa_charger_noise_both_spike_detection_1D(s, p, cols, all, &up, &down, 0);
  bool dip = false;
  int32_t strongCount = 0;
  for (int32_t k = 0; k < n; ++k) {
    // Positive spikes carry a base above 0, so with thresholds below 0 only dips pass.
    if (all[k].base < -T || all[k].base < s->negativeThreshold) dip = true;
    const int32_t size = abs32(all[k].peak) > abs32(all[k].base) ? abs32(all[k].peak)
                                                                 : abs32(all[k].base);
    // The copies keep their order by left index, as the width sum below requires.
    if (size > s->strongSpikeThreshold) strong[strongCount++] = all[k];
  }
  const int32_t w1 = vexa_charger_noise_total_span_width(s, all, n, cols);
  const int32_t w2 = vexa_charger_noise_total_span_width(s, strong, strongCount, cols);

  // A very high maximum is enough alone. Otherwise the spikes must cover enough of the line and
  // one more sign is needed: a deep dip with dips at most two more than spikes, a line wholly
  // above 0, or a strong touch.
  const bool noise =
      info->maximum >= s->significanceThreshold ||
      (w1 >= s->noiseWidth &&
       ((dip && up + 3 > down) || npos == cols || info->maximum >= s->strongTouchThreshold));
  if (!noise) {
    info->noiseDetected = 0;
    info->chosenRatio = 0.0f;
    return 0;
  }
  info->noiseDetected = 1;

  if (w2 < s->noiseWidth && info->noiseCategory != 3 && info->noiseCategory != 4) {
    /* Little strong noise on a calm panel: the line as it is. */
    info->chosenFilter = -1;
    int32_t level = 0;
    info->rawRatio = raw_ratio(s, p, &info->peak, &level);
    info->chosenRatio = info->rawRatio;
  } else {
    int32_t *colMax = s->columnMaxProfile;
    for (int32_t r = 0; r < s->rows; ++r) {
      colMax[r] = info->image[r];
      for (int32_t c = 1; c < cols; ++c) {
        if (info->image[c * s->rows + r] > colMax[r]) colMax[r] = info->image[c * s->rows + r];
      }
    }
    // Overwrites the list all points to and span list 0, so it must come after the widths are
    // summed and before the scan fills them.
    const int32_t hint = width_hint(s, colMax);
    const int32_t w = hint >= 0 ? hint : kDefaultWidth;
    const int32_t K = s->filterCount;
    int32_t *f = s->filteredProfile;
    vexa_charger_noise_span *reference = span_list(s, 0);
    vexa_charger_noise_span *candidates = span_list(s, 1);

    /* Scale scan, coarse to fine: how far down the spans stay those of the coarser scale. */
    int32_t countBound = K - 1, weakBound = K, stop = -1;
    // Three marks come out of the scan: stop is the lowest scale whose spans still agree, or -1 if
    // they never part; countBound is the lowest scale at which the number of spans rose; weakBound
    // is the lowest one with a peak under the strong-peak threshold.
    vexa_charger_noise_fir_filter(p, f, cols, &s->filters[K - 1]);
    int32_t found = vexa_charger_noise_positive_spike_detection_1D(s, f, cols, all, 1);
    if (found > 0) {
      int32_t lastPeak = 0;
      int32_t referenceCount =
          vexa_charger_noise_sort_spikes(s, all, found, f, cols, reference, &lastPeak);
      if (lastPeak < s->strongPeakThreshold) weakBound = K - 1;
      for (int32_t e = K - 2; e >= 0; --e) {
        vexa_charger_noise_fir_filter(p, f, cols, &s->filters[e]);
        found = vexa_charger_noise_positive_spike_detection_1D(s, f, cols, all, 1);
        if (found == 0) {
          if (lastPeak < s->strongPeakThreshold) weakBound = e;
          referenceCount = 0;
          continue;
        }
        int32_t peakE = 0;
        const int32_t count =
            vexa_charger_noise_sort_spikes(s, all, found, f, cols, candidates, &peakE);
        lastPeak = peakE;
        if (peakE < s->strongPeakThreshold) weakBound = e;
        if (!spans_stable(candidates, count, reference, referenceCount, f)) {
          stop = e + 1;
          break;
        }
        if (count > referenceCount) countBound = e;
        // Each scale is compared with the one before it, so slow drift over the bank is accepted.
        memcpy(reference, candidates, (size_t)count * sizeof(vexa_charger_noise_span));
        referenceCount = count;
      }
    }

    const int32_t lo = stop;
    const int32_t bound = countBound < weakBound - 1 ? countBound : weakBound - 1;
    // With stop 3, countBound 5 and weakBound 8 the walk covers 3 to 5. hi is never below lo, so
    // at least one scale is rated.
    const int32_t hi = lo > bound ? lo : bound;

    /* Ratio walk, coarse to fine from where the spans parted: the first scale whose ratio
     * stops improving (or improves by less than 15 %) ends it. */
    vexa_charger_noise_span *selected = span_list(s, 0);
    vexa_charger_noise_span *refined = span_list(s, 1);
    vexa_charger_noise_span *orderedA = span_list(s, 2);
    vexa_charger_noise_span *orderedB = span_list(s, 3);
    bool walkedRaw = false, accepted = false;
    float previous = 0.0f, raw = 0.0f;
    int32_t keptPeak = 0, keptLevel = s->baseThreshold;
    for (int32_t e = lo; e <= hi; ++e) {
      float ratio;
      int32_t peakE = 0, level = s->baseThreshold;
      // Index -1 stands for the unfiltered line.
      if (e >= 0) {
        vexa_charger_noise_fir_filter(p, f, cols, &s->filters[e]);
        found = vexa_charger_noise_positive_spike_detection_1D(s, f, cols, all, 1);
        int32_t c = 0;
        if (found > 0) {
          c = vexa_charger_noise_sort_spikes(s, all, found, f, cols, selected, &peakE);
          for (int32_t k = 0; k < c; ++k) {
            refined[k] = selected[k];
            vexa_charger_noise_refine_peak_span(f, &refined[k], w);
          }
        }
        // The spans come by falling peak, so the limit drops the weakest.
        const int32_t m = c < s->maxSpans ? c : s->maxSpans;
        if (m <= 0) {
          ratio = 1.0f;
          peakE = s->baseThreshold;
          level = s->baseThreshold;
        } else {
          const int32_t k = order_spans(selected, refined, m, orderedA, orderedB);
          int32_t levelB = 0;
          // The mean is taken over the filtered line outside the full spans, the level outside the
          // refined ones.
          ratio = vexa_charger_noise_outside_span_ratio(s, orderedA, orderedB, k, f, p, peakE,
                                                        &level, &levelB);
        }
      } else {
        ratio = raw_ratio(s, p, &peakE, &level);
        raw = ratio;
        walkedRaw = true;
      }
      if (!accepted) {
        // The first scale is taken unconditionally, as there is no earlier ratio to compare with.
        accepted = true;
      } else if (ratio >= previous) {
        break;
      }
      // From 0.40 a ratio of 0.35 gains 0.05, less than 0.06: it is still recorded, but ends the
      // walk. A ratio that does not improve leaves above, before anything is stored.
      const bool smallGain = e > lo && previous - ratio < kGainStop * previous;
      info->chosenRatio = ratio;
      info->chosenFilter = e;
      keptPeak = peakE;
      keptLevel = level;
      previous = ratio;
      if (ratio <= s->acceptRatio || smallGain) break;
    }
    info->peak = keptPeak;
    info->outsideLevel = keptLevel;
    if (walkedRaw) {
      info->rawRatio = raw;
    } else {
      int32_t peak = 0, level = 0;
      // Uses a local peak, so info->peak keeps the value of the chosen scale.
      info->rawRatio = raw_ratio(s, p, &peak, &level);
    }
  }

  if (info->chosenFilter == -1) info->noFilterChosen = 1;
  s->touchedRows = 0;
  for (int32_t r = 0; r < s->rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      if (info->image[c * s->rows + r] >= T) {
        // The break lists a row once, so the list holds at most one entry per row, in rising
        // order.
        s->touchedRowList[s->touchedRows++] = r;
        break;
      }
    }
  }
  // Points into the handler's block: the next detection that finds noise rewrites it, and
  // destroying the handler ends it.
  info->touchedRows = s->touchedRowList;
  info->touchedRowCount = s->touchedRows;
  return 1;
}
