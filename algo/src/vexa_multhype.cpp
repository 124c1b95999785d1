/* Multiple hypotheses: the split hypotheses threshold detection proposes, their 13 ID maps, and
 * the choice of the map to report. The choice prefers hypotheses that keep the tracked touches
 * steady (few restarted tracks, a stable count, a level near the recent ones) and that the
 * finger-count classifier finds plausible. The selection state is one per process. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "MMMalloc.h"
#include "vexa_ccomponent_mlev.h"
#include "vexa_gmm.h"
#include "vexa_multhype.h"

namespace {

// Turns a frame's split proposals into one selected hypothesis. A record is created once; each
// frame its list is emptied and refilled, and its maps are updated before selection. Selection
// measures each processed hypothesis through its map, scores it, applies ordered rules, tests the
// result against the classifier and finally stores it in g_sel. The next selection is judged
// against that state, which is shared by all records, so the order of frames matters.
constexpr int kIds = VEXA_MAX_TOUCH_IDS;
constexpr int kHyps = VEXA_MAX_HYPOTHESES;
constexpr int kHistory = 8;
// Marks an ID without an element in the previous frame. It lies far below anything a 32-bit
// quality reaches after the shift by 4, so it cannot be mistaken for one.
constexpr int32_t kNoQuality = (int32_t)0x80000001u;
// Serves both as the assumed jump when no ID can be compared and as the lead a hypothesis needs
// below the largest jump.
constexpr int32_t kNoJump = 150;
constexpr int32_t kLockBand = 7000;
constexpr int32_t kNoiseLockDelta = 6401;

struct Selection {
  // Selections since tracking last began; many rules wait for it to pass a threshold, and an empty
  // frame puts it back to 0.
  int32_t frameCounter;
  // A copy of the last chosen hypothesis, with its quality, size and peak per touch ID filled in
  // by update().
  vexa_hypothesis last;
  int32_t ratioNum = 1, ratioDen = 1;
  uint8_t historyReady;
  int32_t countHistory[kHistory];
  uint32_t countIndex;
  uint8_t sameCountRun;
  int32_t smoothedThr;
};

Selection g_sel;

// Hypotheses reach their maps through an index table; the modulo keeps a bad index inside the
// array.
vexa_touch_idmap *map_of(vexa_multhype_record *r, int k) {
  return &r->maps[r->hypMapIdx[k] % VEXA_MULTHYPE_MAPS];
}

// An ID without an element and an index out of range both give null, which callers must handle.
vexa_touch_elem *element_of(vexa_touch_idmap *m, int32_t id) {
  const int32_t e = m->idToElem[id];
  return (e >= 0 && e < kIds) ? m->elem[e] : nullptr;
}

int32_t distance(int32_t a, int32_t b) {
  // Widened because the difference of two 32-bit values can overflow; 2000000000 and -2000000000
  // give INT32_MAX instead of 4000000000.
  const int64_t d = (int64_t)a - b;
  return (int32_t)(d < 0 ? (-d > INT32_MAX ? INT32_MAX : -d) : (d > INT32_MAX ? INT32_MAX : d));
}

/* The most frequent count 1..20 of the history (lowest on ties), 0 when it is empty. */
int32_t count_mode(int32_t *occurrences) {
  // Indexed directly by count, so slot 0 goes unused and unfilled history entries of 0 cast no
  // vote. A history of 2, 2, 1, 1 and four zeros gives mode 1 with 2 occurrences.
  int32_t seen[kIds + 1] = {0};
  for (int i = 0; i < kHistory; ++i) {
    const int32_t c = g_sel.countHistory[i];
    if (c >= 1 && c <= kIds) ++seen[c];
  }
  int32_t mode = 0, most = 0;
  for (int32_t c = 1; c <= kIds; ++c) {
    if (seen[c] > most) {
      most = seen[c];
      mode = c;
    }
  }
  *occurrences = most;
  return mode;
}

/* Per-hypothesis figures of one selection. */
struct Figures {
  int32_t restarts[kHyps];
  int32_t qualityJump[kHyps];
  int32_t maxSize[kHyps];
  int32_t score[kHyps];
  // Index of the widest-margin hypothesis tracking one, two, or more than two touches; -1 when
  // there is none.
  int one = -1, two = -1, many = -1;
  int32_t marginOne = 0, marginTwo = 0, marginMany = 0;
  int32_t maxSplit = INT32_MIN;
  int32_t minDistLast = INT32_MAX;
  int32_t maxJump = INT32_MIN;
  // The three highest scores in descending order; -1 marks an unfilled place.
  int best[3] = {-1, -1, -1};
  int32_t bestScore[3] = {0, 0, 0};
};

// Also writes nTracked into each hypothesis, which choose(), contradiction() and later update()
// read, so it must run first.
void measure(vexa_multhype_record *r, int processed, Figures *f) {
  for (int k = 0; k < processed; ++k) {
    vexa_hypothesis &h = r->hyp[k];
    vexa_touch_idmap *m = map_of(r, k);
    h.nTracked = (int32_t)(m->nActive + m->nPending);
    int32_t restarts = 0, jump = -1, size = 0;
    for (int32_t id = 0; id < kIds; ++id) {
      const vexa_touch_elem *e = element_of(m, id);
      if (e == nullptr) continue;
      // Restarts count in every state, while size and quality jump below consider only active and
      // pending touches.
      if (e->restart) ++restarts;
      if (e->state != VEXA_TOUCH_ACTIVE && e->state != VEXA_TOUCH_NEW_PENDING &&
          e->state != VEXA_TOUCH_REFOUND_PENDING) {
        continue;
      }
      if (e->size > size) size = e->size;
      if (g_sel.last.prevQuality[id] == kNoQuality) continue;
      // Rounds quality to sixteenths just as update() stored it, so both sides share a scale: 100
      // becomes 108 >> 4 = 6.
      const int32_t q = distance((e->quality + 8) >> 4, g_sel.last.prevQuality[id]);
      if (q > jump) jump = q;
    }
    f->restarts[k] = restarts;
    // With no comparable ID the jump is unknown; 150 stands in so that it does not look perfectly
    // steady.
    f->qualityJump[k] = jump < 0 ? kNoJump : jump;
    f->maxSize[k] = size;
    const int32_t margin = h.upperThr - h.levelThr;
    // A margin must be strictly wider to displace an earlier one, so ties keep the first
    // hypothesis. More than two touches qualify only above level 8.
    if (h.nTracked == 1 && (f->one < 0 || margin > f->marginOne)) {
      f->one = k;
      f->marginOne = margin;
    } else if (h.nTracked == 2 && (f->two < 0 || margin > f->marginTwo)) {
      f->two = k;
      f->marginTwo = margin;
    } else if (h.nTracked > 2 && h.level > 8 && (f->many < 0 || margin > f->marginMany)) {
      f->many = k;
      f->marginMany = margin;
    }
    if (h.splitCount > f->maxSplit) f->maxSplit = h.splitCount;
    if (g_sel.frameCounter > 3) {
      const int32_t d = distance(g_sel.last.levelThr, h.levelThr);
      if (d < f->minDistLast) f->minDistLast = d;
    }
    if (f->qualityJump[k] > f->maxJump) f->maxJump = f->qualityJump[k];
  }
}

// Adds up independent bonuses. After the first frames, no restart (20), a threshold in the band
// (20), one under the low limit (20) and a classifier score of 0.75 (37, truncated) make 97; the
// alternative weighting would give 45 for the last.
void score(vexa_multhype_record *r, int processed, bool alternative, Figures *f) {
  for (int k = 0; k < processed; ++k) {
    const vexa_hypothesis &h = r->hyp[k];
    int32_t s = 0;
    if (f->restarts[k] == 0) {
      s = 20;
    } else if (f->restarts[k] == 1) {
      s = 10;
    }
    if (f->maxSplit > 5 && h.splitCount == f->maxSplit) s += 30;
    if (g_sel.frameCounter > 1) {
      const int32_t band = distance(h.levelThr, g_sel.smoothedThr);
      if (band < r->levelBand) s += 20;
      if (h.levelThr < r->lowThrLimit) s += 20;
      if (g_sel.frameCounter > 3 && band == f->minDistLast) s += 20;
    }
    const float c = map_of(r, k)->hypScore;
    if (alternative) {
      if (c > 0.6f) s += (int32_t)(60.0f * c);
    } else if (c > 0.5f) {
      s += (int32_t)(50.0f * c);
    }
    // Rewards a jump more than 150 below the worst one. A lone hypothesis cannot earn this, since
    // its jump is the maximum.
    if (h.splitCount > 5 && (int64_t)f->qualityJump[k] < (int64_t)f->maxJump - kNoJump) s += 50;
    f->score[k] = s;
    /* A later hypothesis displaces one only with a strictly higher score. */
    for (int place = 0; place < 3; ++place) {
      // The test for an empty place is needed because a score of 0 does not exceed the initial 0.
      // Scores 40, 60, 60 end in the order 1, 2, 0.
      if (f->best[place] < 0 || s > f->bestScore[place]) {
        // Runs from the back so that each entry is copied before it is overwritten.
        for (int m = 2; m > place; --m) {
          f->best[m] = f->best[m - 1];
          f->bestScore[m] = f->bestScore[m - 1];
        }
        f->best[place] = k;
        f->bestScore[place] = s;
        break;
      }
    }
  }
}

struct Choice {
  int chosen = -1;
  // Set when a two-touch hypothesis is preferred over a one-touch one. It is stored as holdFlag
  // and keeps the count-change rule out of the next selection.
  bool override = false;
  // Set when the choice came from closeness to the usual count, which opens a second way into
  // contradiction().
  bool byCount = false;
};

uint32_t dist_of(vexa_multhype_record *r, int k) { return map_of(r, k)->meanMatchDist; }
uint32_t matched_of(vexa_multhype_record *r, int k) { return map_of(r, k)->nMatched; }

/* Rules I to VII; false when no hypothesis qualifies under the level lock. */
bool choose(vexa_multhype_record *r, int processed, const Figures &f, int32_t mode,
            int32_t modeCount, bool levelLock, int32_t water, uint8_t fastMotion, bool classified,
            Choice *out) {
  // At least one hypothesis is processed, so i1 is valid; i2 and i3 are -1 with fewer than two or
  // three.
  const int i1 = f.best[0], i2 = f.best[1], i3 = f.best[2];
  const int32_t s1 = f.bestScore[0], s2 = f.bestScore[1], s3 = f.bestScore[2];
  const vexa_hypothesis *hyp = r->hyp;
  const bool oneOrTwo = i1 >= 0 && (i1 == f.one || i1 == f.two);

  // Prefers two touches when their margin is smaller but close enough by the set ratio. With 3/2,
  // margins of 100 for one and 80 for two pass, as 240 > 200. At the initial 1/1 the two margin
  // tests exclude each other, so the rule needs vexa_multhype_putnumden() first.
  if (f.one >= 0 && f.two >= 0 && !water && oneOrTwo && f.marginOne > f.marginTwo &&
      hyp[f.one].level <= 3 && hyp[f.two].level > 8 &&
      (int64_t)g_sel.ratioNum * f.marginTwo > (int64_t)g_sel.ratioDen * f.marginOne &&
      f.many < 0) {
    out->chosen = f.two;
    out->override = true;
    return true;
  }
  // Also prefers two touches when one is usual but its matches lie over three times as far away:
  // 31 against 10 passes, 30 does not. A zero distance for two is excluded.
  if (!fastMotion && f.one >= 0 && f.two >= 0 && oneOrTwo && mode == 1 &&
      hyp[f.two].splitCount + 3 > hyp[f.one].splitCount && dist_of(r, f.two) != 0 &&
      dist_of(r, f.one) > 3u * dist_of(r, f.two)) {
    out->chosen = f.two;
    out->override = true;
    return true;
  }
  // Until eight selections have passed, the count history may not be full, so the score alone
  // decides.
  if (g_sel.frameCounter <= 7) {
    out->chosen = i1;
    return true;
  }
  // A lead of 30 points wins, measured against the third place when the first two track equally
  // many touches: 90, 70 and 55 pass that way. A match distance over three times the runner-up's
  // vetoes it.
  if (i2 >= 0 && (s1 - s2 > 29 || (hyp[i1].nTracked == hyp[i2].nTracked && i3 >= 0 && s1 - s3 > 29)) &&
      !(dist_of(r, i1) > 3u * dist_of(r, i2))) {
    out->chosen = i1;
    return true;
  }
  // The last count already differs from the usual one, so the count seems to be changing and the
  // mode is not used to hold it back.
  if (!g_sel.last.holdFlag && !water && g_sel.last.nTracked != mode) {
    out->chosen = i1;
    return true;
  }
  /* The classifier's verdict is read for the best-scored hypothesis, the one the rule
   * chooses. */
  if (i2 >= 0 && !water && s1 - s2 > 40 && hyp[i1].nTracked != mode && classified &&
      map_of(r, i1)->hypScore > 0.8f) {
    // A lead above 40 gets this far only when the distance veto stopped the clear-lead rule, so a
    // strong classifier score overrules that veto here.
    out->chosen = i1;
    return true;
  }
  // For small contacts a well-established count is left only if the top hypothesis is much
  // steadier in quality than the worst one.
  if (i1 >= 0 && i2 >= 0 && f.maxSize[i1] <= 19 && f.maxSize[i2] <= 19 && modeCount >= 5 &&
      hyp[i1].nTracked != mode && (int64_t)f.qualityJump[i1] < (int64_t)f.maxJump - kNoJump) {
    out->chosen = i1;
    return true;
  }
  int pick = -1;
  int32_t closest = INT32_MAX;
  for (int k = 0; k < processed; ++k) {
    // Under the lock a threshold more than 7000 from the smoothed one is passed over: 28000
    // against 20000 is out. If that removes every candidate, the function returns false.
    if (levelLock && distance(hyp[k].levelThr, g_sel.smoothedThr) > kLockBand) continue;
    const int32_t c = distance(hyp[k].nTracked, mode);
    if (pick < 0 || c < closest) {
      pick = k;
      closest = c;
    } else if (c == closest) {
      // Among equally close counts, a smaller match distance displaces the pick, and so does a
      // larger split count.
      if (dist_of(r, k) < dist_of(r, pick)) {
        pick = k;
      } else if (hyp[k].splitCount > hyp[pick].splitCount) {
        pick = k;
      }
    }
  }
  if (pick < 0) return false;
  // A zero distance without matches means nothing was compared, not a perfect fit, so the
  // top-scored hypothesis takes over if it has a real distance.
  if (dist_of(r, pick) == 0 && dist_of(r, i1) != 0 && matched_of(r, pick) == 0) pick = i1;
  out->chosen = pick;
  out->byCount = true;
  return true;
}

// Reports whether the classifier backs the usual count although no hypothesis offers it. The
// choice itself is not changed.
bool contradiction(vexa_multhype_record *r, int processed, const Figures &f, const Choice &c,
                   int32_t mode, bool classified, const float *likelihoods,
                   const vexa_mlev_state *mlev) {
  const int ch = c.chosen;
  const int32_t tracked = r->hyp[ch].nTracked;
  const bool entered =
      (g_sel.frameCounter > 10 && matched_of(r, ch) <= 3 && tracked != mode && processed > 2) ||
      (c.byCount && processed > 3 && tracked != mode && f.best[1] >= 0 &&
       f.bestScore[0] - f.bestScore[1] <= 14);
  if (!entered || !classified || likelihoods == nullptr || mlev == nullptr ||
      mlev->classCount == nullptr) {
    return false;
  }
  for (int k = 0; k < processed; ++k) {
    // One hypothesis with the usual count is enough to rule a contradiction out.
    if (r->hyp[k].nTracked == mode) return false;
  }
  const int32_t base = mlev->firstLevel;
  if (base < 0 || base >= mlev->levelCapacity || mlev->classCount[base] != 1) return false;
  if (mode < 1 || mode > 4) return false;
  // Entry 0 belongs to a count of 1, hence the limit to modes 1 to 4. A mode of 2 reads entry 1
  // and needs more than 0.9.
  const float p = likelihoods[mode - 1];
  return p > (mode == 1 ? 0.6f : 0.9f);
}

void record_count(int32_t count) {
  g_sel.countHistory[g_sel.countIndex % kHistory] = count;
  g_sel.countIndex = (g_sel.countIndex + 1u) % kHistory;
}

// Runs after every rule has read g_sel, because it replaces the previous frame's state with this
// one's.
void update(vexa_multhype_record *r, int processed, const Figures &f, const Choice &c,
            int32_t mode) {
  const int ch = c.chosen;
  vexa_touch_idmap *m = map_of(r, ch);
  int32_t count = (int32_t)(m->nActive + m->nPending);
  // When the choice is an unsplit level-0 hypothesis but the most split one tracks more touches,
  // the history receives one more: chosen 1 and widest 2 record 2. The hypothesis keeps its own
  // count.
  if (g_sel.frameCounter > 7 && (processed == 2 || processed == 3) && f.maxSplit > 4 &&
      r->hyp[ch].level == 0 && r->hyp[ch].splitCount == 1) {
    int widest = 0;
    for (int k = 1; k < processed; ++k) {
      if (r->hyp[k].splitCount > r->hyp[widest].splitCount) widest = k;
    }
    vexa_touch_idmap *w = map_of(r, widest);
    if ((int32_t)(w->nActive + w->nPending) > count) count += 1;
  }
  record_count(count);
  // Early on, a count above the mode gets two votes, so the mode follows added fingers sooner.
  if (g_sel.frameCounter < kHistory && count > mode) record_count(count);

  // Nothing is tracked, so the sequence starts over; the counter of 0 makes the next selection
  // clear the history and the next tracked frame seed the smoothed threshold.
  if (processed == 1 && m->nActive + m->nPending + m->nCoasting == 0) {
    g_sel.last.levelThr = 0;
    g_sel.sameCountRun = 0;
    g_sel.frameCounter = 0;
    g_sel.last.holdFlag = c.override ? 1 : 0;
    return;
  }
  // Saved before the copy below overwrites it.
  const int32_t before = g_sel.last.nTracked;
  const bool first = g_sel.frameCounter == 0;
  g_sel.last = r->hyp[ch];
  if (first) {
    g_sel.sameCountRun = 1;
  } else if (count == before) {
    g_sel.sameCountRun = (uint8_t)(g_sel.sameCountRun + 1);
  } else {
    g_sel.sameCountRun = 0;
  }
  // Old average and new threshold weigh half each: 1000 and 2000 give 1500. The first frame takes
  // its threshold as it is.
  g_sel.smoothedThr = first ? g_sel.last.levelThr : (g_sel.smoothedThr + g_sel.last.levelThr) >> 1;
  // Must follow the copy into g_sel.last, which would otherwise overwrite these per-ID values.
  for (int32_t id = 0; id < kIds; ++id) {
    const vexa_touch_elem *e = element_of(m, id);
    g_sel.last.prevQuality[id] = e ? (e->quality + 8) >> 4 : kNoQuality;
    g_sel.last.prevSize[id] = e ? e->size : kNoQuality;
    g_sel.last.prevPeak[id] = e ? e->peak : kNoQuality;
  }
  g_sel.frameCounter += 1;
  g_sel.last.holdFlag = c.override ? 1 : 0;
}

}  // namespace

extern "C" int32_t vexa_multhype_create(vexa_multhype_record *r, const vexa_cfg_hypotheses *g) {
  if (r == nullptr || g == nullptr) return -1;
  /* A live record keeps its maps: a second creation is refused. */
  if (r->magic == VEXA_MULTHYPE_MAGIC) return -1;
  memset(r, 0, sizeof *r);
  r->magic = VEXA_MULTHYPE_MAGIC;
  r->levelBand = g->levelBand;
  r->lowThrLimit = g->lowThrLimit;
  const int32_t made = vexa_touch_idmap_init(r->maps, VEXA_MULTHYPE_MAPS, &r->elemBuffer);
  if (made != 0) {
    // A failed creation releases the buffer and clears the magic, so the call can be repeated.
    r->magic = 0;
    if (r->elemBuffer != nullptr) MM_FREE(r->elemBuffer);
    r->elemBuffer = nullptr;
    return made;
  }
  // Each hypothesis starts with the map of its own number, while 10, 11 and 12 begin as the
  // previous, spare and reported maps.
  for (int k = 0; k < kHyps; ++k) r->hypMapIdx[k] = (uint8_t)k;
  r->prevMapIdx = 10;
  r->spareMapIdx = 11;
  r->reportedMapIdx = 12;
  r->maps[12].nIDs = 0;
  // An element index of -1 makes every ID of the reported map read as absent.
  for (int i = 0; i < kIds; ++i) r->maps[12].idToElem[i] = -1;
  return 0;
}

// Can be called twice, as the buffer pointer is nulled. Clearing the magic makes later calls
// refuse the record; g_sel is not reset.
extern "C" int32_t vexa_multhype_destroy(vexa_multhype_record *r) {
  if (r == nullptr) return 0;
  r->magic = 0;
  if (r->elemBuffer != nullptr) MM_FREE(r->elemBuffer);
  r->elemBuffer = nullptr;
  return 0;
}

// Takes new limits and resets the maps on their existing buffer. The hypothesis list and g_sel
// stay as they were.
extern "C" int32_t vexa_mhype_reset(vexa_multhype_record *r, const vexa_cfg_hypotheses *g) {
  if (r == nullptr || g == nullptr) return -1;
  r->levelBand = g->levelBand;
  r->lowThrLimit = g->lowThrLimit;
  if (r->magic != VEXA_MULTHYPE_MAGIC) return -1;
  return vexa_touch_idmap_reset(r->maps, VEXA_MULTHYPE_MAPS, r->elemBuffer);
}

extern "C" int32_t vexa_multhype_init(vexa_multhype_record *r) {
  if (r == nullptr || r->magic != VEXA_MULTHYPE_MAGIC) return -1;
  // Only the count is cleared; vexa_multhype_add() wipes an entry when it is reused.
  r->nHyp = 0;
  return 0;
}

// A result of 0 does not prove that an entry was added: a full list drops the proposal, and a
// known level is merged.
extern "C" int32_t vexa_multhype_add(vexa_multhype_record *r, int32_t level, int32_t nClasses,
                                     int32_t levelThr, int32_t splitCount, int32_t splitAux,
                                     int16_t origin, int32_t upperThr) {
  if (r == nullptr || r->magic != VEXA_MULTHYPE_MAGIC) return -1;
  if (r->nHyp > (uint32_t)kHyps - 1) return 0;
  for (uint32_t i = 0; i < r->nHyp; ++i) {
    if (r->hyp[i].level == level) {
      // One entry per level: the first proposal's thresholds stay and only the origin bits are
      // combined, so 1 and 4 become 5.
      r->hyp[i].origin = (int16_t)(r->hyp[i].origin | origin);
      return 0;
    }
  }
  vexa_hypothesis &h = r->hyp[r->nHyp++];
  memset(&h, 0, sizeof h);
  h.level = level;
  h.nClasses = nClasses;
  h.levelThr = levelThr;
  h.splitCount = splitCount;
  h.splitAux = splitAux;
  h.origin = origin;
  h.upperThr = upperThr;
  return 0;
}

extern "C" int32_t vexa_multhype_remove(vexa_multhype_record *r, uint32_t index) {
  if (r == nullptr || r->magic != VEXA_MULTHYPE_MAGIC || index >= r->nHyp || r->nHyp > (uint32_t)kHyps) {
    return -1;
  }
  // Closes the gap in order, so later indices drop by one. The map index table is not shifted; a
  // moved hypothesis uses the map of its new position.
  for (uint32_t i = index; i + 1 < r->nHyp; ++i) r->hyp[i] = r->hyp[i + 1];
  r->nHyp -= 1;
  return 0;
}

extern "C" int32_t vexa_multhype_frameCount(void) { return g_sel.frameCounter; }
extern "C" int32_t vexa_multhype_level(void) { return g_sel.last.level; }
// Reads 0 after a lone hypothesis tracked nothing, while the level above keeps its last value.
extern "C" int32_t vexa_multhype_noiseLev(void) { return g_sel.last.levelThr; }

extern "C" void vexa_multhype_getnumden(int32_t *num, int32_t *den) {
  if (num != nullptr) *num = g_sel.ratioNum;
  if (den != nullptr) *den = g_sel.ratioDen;
}

extern "C" void vexa_multhype_putnumden(int32_t num, int32_t den) {
  g_sel.ratioNum = num;
  g_sel.ratioDen = den;
}

extern "C" int32_t checkOverlappingBlobs(void) { return 0; }

extern "C" int32_t vexa_multhype_select(vexa_multhype_record *r, int32_t *selectedOut,
                                        int32_t maxDelta, const float *likelihoods,
                                        vexa_mlev_state *mlev, int32_t water, uint8_t fastMotion,
                                        const vexa_cfg_mlp *classifierConfig) {
  if (r == nullptr || selectedOut == nullptr || r->magic != VEXA_MULTHYPE_MAGIC) return -1;
  if (r->nProcessed == 0) {
    *selectedOut = -1;
    return -1;
  }
  // Limits the count to the arrays of Figures and the record's hypothesis list.
  const int processed = r->nProcessed < (uint32_t)kHyps ? (int)r->nProcessed : kHyps;
  /* A pass without a proposal (none this frame) judges an empty entry, not an earlier
   * frame's. */
  for (int k = (int)r->nHyp; k < processed; ++k) memset(&r->hyp[k], 0, sizeof r->hyp[k]);

  // Clearing at counter 1 as well discards the first frame's count, so the mode is 0 for two
  // selections and its first vote comes from the second.
  if (g_sel.frameCounter <= 1 || !g_sel.historyReady) {
    memset(g_sel.countHistory, 0, sizeof g_sel.countHistory);
    g_sel.historyReady = 1;
  }
  int32_t modeCount = 0;
  const int32_t mode = count_mode(&modeCount);
  bool levelLock = false;
  if (g_sel.frameCounter != 0) {
    const vexa_hypothesis &l = g_sel.last;
    // Locks when the last upper threshold was more than twice the level threshold, such as 2500
    // against 1000, with splitAux above 5, or when a near-noise choice meets a large delta.
    levelLock = (l.splitAux > 5 && (int64_t)l.upperThr - l.levelThr > l.levelThr) ||
                ((l.origin & VEXA_HYP_NEAR_NOISE_LEVEL) && maxDelta >= kNoiseLockDelta);
  }
  const bool classified = vexa_gmm_procStatus() != 0;
  const bool alternative = classifierConfig != nullptr && classifierConfig->enable != 0;

  Figures f;
  Choice c;
  // At most two passes: if the lock disqualifies all candidates, the second runs without it. A
  // lone hypothesis is taken at once.
  for (;;) {
    // Rebuilt in each pass because the maxima and best places accumulate.
    f = Figures{};
    measure(r, processed, &f);
    score(r, processed, alternative, &f);
    c = Choice{};
    if (choose(r, processed, f, mode, modeCount, levelLock, water, fastMotion, classified, &c)) break;
    if (processed == 1 || !levelLock) {
      c.chosen = 0;
      c.byCount = true;
      break;
    }
    levelLock = false;
  }
  // Must precede update(), which advances the frame counter this test reads.
  const bool contradicts =
      contradiction(r, processed, f, c, mode, classified, likelihoods, mlev);
  update(r, processed, f, c, mode);
  *selectedOut = c.chosen;
  return contradicts ? VEXA_MULTHYPE_COUNT_CONTRADICTION : 0;
}
