/* The touch pipeline: detection with split hypotheses, centroids and debouncing per
 * hypothesis, the choice of the map to report, the coordinate filters on it, and up to 20
 * output frames. The modules are called in this fixed order; each one lives in its own unit. */
#include <string.h>

#include "MMDebug.h"
#include "vexa_context.h"
#include "vexa_edgeSnap.h"
#include "vexa_historyReport.h"
#include "vexa_runtime.h"

namespace {

const char kFn[] = "touch_processing";

// Goes from id to slot through idToElem and then to the element, whereas reported_element starts
// from the slot and reads the id out of it. An id with no element holds a negative slot and gives
// null.
vexa_touch_elem *element_of(vexa_touch_idmap *map, int32_t id) {
  if (map == nullptr || id < 0 || id >= VEXA_MAX_TOUCH_IDS) return nullptr;
  const int32_t e = map->idToElem[id];
  if (e < 0 || e >= VEXA_MAX_TOUCH_IDS) return nullptr;
  return map->elem[e];
}

/* The element in slot i of a map, with the id it reports under; null when unusable. */
vexa_touch_elem *reported_element(vexa_touch_idmap *map, uint32_t i, int32_t *id) {
  vexa_touch_elem *e = i < VEXA_MAX_TOUCH_IDS ? map->elem[i] : nullptr;
  if (e == nullptr || e->id < 0 || e->id >= VEXA_MAX_TOUCH_IDS) return nullptr;
  *id = e->id;
  return e;
}

// nIDs is unsigned, so a value that would be negative as a signed number is also capped here, and
// loops over the slots stay inside elem.
uint32_t reported_count(const vexa_touch_idmap *map) {
  return map->nIDs < VEXA_MAX_TOUCH_IDS ? map->nIDs : VEXA_MAX_TOUCH_IDS;
}

/* The element in slot i that the output writes: a reported touch, or a lost one that the edge
 * snap gave its last point on the edge (lost touches sit beyond the reported ones). */
vexa_touch_elem *output_element(vexa_touch_idmap *map, const vexa_filtered_touches_record &f,
                                uint32_t i, int32_t *id) {
  if (i >= VEXA_MAX_TOUCH_IDS) return nullptr;
  // Slots below the reported count go straight to reported_element. Beyond it a slot needs both a
  // lost element and an active state in the filter record for the same id.
  if (i >= reported_count(map)) {
    const vexa_touch_elem *e = map->elem[i];
    if (e == nullptr || e->state != VEXA_TOUCH_LOST || e->id < 0 || e->id >= VEXA_MAX_TOUCH_IDS ||
        f.state[e->id] != VEXA_TOUCH_ACTIVE) {
      return nullptr;
    }
  }
  return reported_element(map, i, id);
}

// Without an environment record the category is 0, which selects the plain gain of 1.0 in the
// detection step.
uint8_t noise_category(const vexa_context *c) {
  return c->envGov != nullptr ? c->envGov->category : 0;
}

// The modulo keeps a stored index inside the maps array whatever its value.
vexa_touch_idmap *map_at(vexa_multhype_record *h, uint32_t index) {
  return &h->maps[index % VEXA_MULTHYPE_MAPS];
}

/* A frame that carries no usable touches while something may be on the panel: the framework
 * does not report it on its own, nor take it for a lift-off. */
void drop_frames(vexa_frame_output *out, int32_t frames) {
  memset(out, 0, sizeof *out);
  out->numFrames = frames;
  for (int32_t f = 0; f < frames; ++f) {
    out->frames[f].isDropFrame = 1;
    out->frames[f].hasTouch = 1;
  }
}

/* Detaches whatever map a failed pass left attached, so that the next pass can attach. */
void detach(vexa_centroid_state *centroid) {
  int32_t ignored = 0;
  vexa_centroid_conncomp_process_final(centroid, &ignored);
}

// The area table has one row of maxClasses entries per level: with maxClasses 32, level 2 and
// class 5 are read at 69. An element without a valid blob counts as area 0.
int32_t blob_area(const vexa_mlev_state &m, const vexa_touch_elem &e) {
  if (m.area == nullptr || e.level < 0 || e.level >= m.levelCapacity || e.classIdx < 0 ||
      e.classIdx >= m.maxClasses) {
    return 0;
  }
  return m.area[e.level * m.maxClasses + e.classIdx];
}

/* Position 0 of an id in the back-end records, or the element's own when it has none. */
void position_of(const vexa_filtered_touches_record &f, const vexa_touch_elem &e, int32_t id,
                 int32_t *x, int32_t *y) {
  if (f.nSamples[id] > 0 && f.posRec[id] != nullptr) {
    *x = f.posRec[id][0];
    *y = f.posRec[id][1];
  } else {
    *x = e.x;
    *y = e.y;
  }
}

/* Of several stylus touches only the one farthest from the strongest finger is reported. */
void choose_stylus(vexa_context *c, vexa_touch_idmap *map, vexa_filtered_touches_record *f) {
  const vexa_touch_elem *finger = nullptr;
  int32_t fingerId = -1;
  // Starting at the lowest value lets a finger with area 0 still become the reference. On equal
  // areas the finger in the lower slot stays.
  int32_t bestArea = INT32_MIN;
  uint32_t styluses = 0;
  for (uint32_t i = 0; i < reported_count(map); ++i) {
    int32_t id = -1;
    vexa_touch_elem *e = reported_element(map, i, &id);
    if (e == nullptr || f->suppress[id] != 0) continue;
    if (e->kind == VEXA_TOUCH_KIND_STYLUS) {
      ++styluses;
    } else {
      const int32_t area = blob_area(c->labelling, *e);
      if (area > bestArea) {
        bestArea = area;
        finger = e;
        fingerId = id;
      }
    }
  }
  if (styluses == 0) return;
  // Without a usable finger the distance is measured from the point (displayX, displayY), so the
  // stylus farthest from that corner is kept.
  int32_t rx = c->configuration.geometry.displayX;
  int32_t ry = c->configuration.geometry.displayY;
  if (finger != nullptr) position_of(*f, *finger, fingerId, &rx, &ry);
  int32_t keep = -1;
  // The start value -1 lets a stylus at distance 0 be chosen, so keep is set whenever one was
  // counted.
  int64_t farthest = -1;
  for (uint32_t i = 0; i < reported_count(map); ++i) {
    int32_t id = -1;
    vexa_touch_elem *e = reported_element(map, i, &id);
    if (e == nullptr || f->suppress[id] != 0 || e->kind != VEXA_TOUCH_KIND_STYLUS) continue;
    int32_t x = 0, y = 0;
    position_of(*f, *e, id, &x, &y);
    // The squares are formed in 64 bits, since a difference above 46340 would overflow 32 bits.
    // Only a strictly larger distance replaces the choice, so a tie keeps the lower slot.
    const int64_t dx = (int64_t)x - rx, dy = (int64_t)y - ry;
    const int64_t d = dx * dx + dy * dy;
    if (d > farthest) {
      farthest = d;
      keep = id;
    }
  }
  for (uint32_t i = 0; i < reported_count(map); ++i) {
    int32_t id = -1;
    vexa_touch_elem *e = reported_element(map, i, &id);
    if (e == nullptr || f->suppress[id] != 0 || e->kind != VEXA_TOUCH_KIND_STYLUS) continue;
    // Hiding works through the suppress record and leaves the map intact, so its counts and the
    // touch association still include the hidden stylus.
    if (id != keep) f->suppress[id] = VEXA_BE_SUPPRESS_HIDDEN;
  }
}

// Passes this frame's first positions to the grip tracker and writes its verdict back into the
// filter record. It must run after the position filters, which supply posRec, and before edge snap
// and upsampling, which work on the changed record.
void apply_grip(vexa_context *c, const vexa_frame_input *in, vexa_touch_idmap *map,
                vexa_filtered_touches_record *f) {
  if (map->nIDs == 0) {
    // With no touches left the old tracks are dropped, so that a later touch with the same id does
    // not inherit one.
    vexa_grip_gsr_Reset(&c->grip);
    return;
  }
  /* Every reported id may hold a grip touch, not only ids below the track count. */
  vexa_grip_entry entries[VEXA_GRIP_TRACKS];
  // entries holds VEXA_GRIP_TRACKS items, so the loop stops there or at the number of reported
  // touches, whichever is smaller. Ids are taken in ascending order, so the lowest ones win when
  // there are too many.
  const uint32_t cap = map->nIDs < VEXA_GRIP_TRACKS ? map->nIDs : VEXA_GRIP_TRACKS;
  int32_t n = 0;
  for (int32_t id = 0; id < VEXA_MAX_TOUCH_IDS && (uint32_t)n < cap; ++id) {
    if ((f->state[id] & 3u) == 0 || f->nSamples[id] <= 0 || f->posRec[id] == nullptr) continue;
    entries[n].id = id;
    entries[n].x = (float)f->posRec[id][0];
    entries[n].y = (float)f->posRec[id][1];
    ++n;
  }
  uint8_t output[16] = {0};
  /* A failed call left the tracks as they were: last frame's statuses are not this frame's. */
  if (vexa_grip_gsr_Process(n, entries, output, &c->grip,
                            (uint8_t)(in->uxFlags & VEXA_UX_GRIP_REJECTION)) != 0) {
    return;
  }
  /* A track is applied to the touch id it follows, whatever its slot. */
  for (int32_t t = 0; t < VEXA_GRIP_TRACKS; ++t) {
    const vexa_grip_track &track = c->grip.cur[t];
    const int32_t id = track.id;
    if (id < 0 || id >= VEXA_MAX_TOUCH_IDS || f->nSamples[id] <= 0 || f->posRec[id] == nullptr) {
      continue;
    }
    if (track.status == VEXA_GRIP_HIDDEN) {
      // A hidden track suppresses its touch, while a leaving one stays visible with position 0
      // moved to the edge point. That point is indexed by the track slot t, not by the touch id,
      // and its fraction is cut off.
      f->suppress[id] = VEXA_BE_SUPPRESS_HIDDEN;
    } else if (track.status == VEXA_GRIP_LEAVING) {
      f->posRec[id][0] = (int32_t)c->grip.edgePoint[t].x;
      f->posRec[id][1] = (int32_t)c->grip.edgePoint[t].y;
    }
  }
}

/* Pulls a position just outside the display onto its edge. */
int32_t clamp_coordinate(int32_t v, int32_t extent, int32_t low, int32_t high) {
  // Only a band next to the display is pulled in; anything farther out passes unchanged. With
  // extent 1080 and both margins 20, -20 becomes 0 and 1099 becomes 1079, but -21 and 1100 stay.
  if (v < 0 && v >= -low) return 0;
  if (v >= extent && v < extent + high) return extent - 1;
  return v;
}

// A fat finger holds back everything except styluses, whereas a significant charger signal holds
// back styluses too.
bool skipped(const vexa_context *c, const vexa_touch_elem &e) {
  return (c->fatFingerState && e.kind != VEXA_TOUCH_KIND_STYLUS) || c->chargerSignificant;
}

void write_frames(vexa_context *c, vexa_touch_idmap *map, const vexa_filtered_touches_record &f,
                  const vexa_sc_output *sc, uint8_t mark, int32_t frames, vexa_frame_output *out) {
  const vexa_config &cfg = c->configuration;
  const vexa_centroid_params &p = c->centroid.paramRecord;
  const bool swap = c->centroid.swapAxes != 0;
  // The records hold positions in the swapped order when the axes are swapped, so the limits used
  // for clamping must be swapped with them.
  const int32_t extentX = swap ? cfg.geometry.displayY : cfg.geometry.displayX;
  const int32_t extentY = swap ? cfg.geometry.displayX : cfg.geometry.displayY;
  // This is wider than the list of written touches: water, a palm, a fat finger or charger noise
  // still say that something is on the panel, so a frame without touches is not read as a
  // lift-off.
  const uint8_t present = (uint8_t)((map->nActive + map->nCoasting + map->nPending) > 0 ||
                                    c->fatFingerState || sc->water || sc->palm ||
                                    c->chargerSignificant);
  for (int32_t fr = 0; fr < frames; ++fr) {
    int32_t slot = 0;
    for (uint32_t i = 0; i < VEXA_MAX_TOUCH_IDS && slot < VEXA_MAX_OUTPUT_TOUCHES; ++i) {
      int32_t id = -1;
      vexa_touch_elem *e = output_element(map, f, i, &id);
      if (e == nullptr || skipped(c, *e) || e->newThisFrame || f.nSamples[id] <= 0 ||
          f.suppress[id] != 0 || f.posRec[id] == nullptr) {
        continue;
      }
      // A touch with fewer samples than there are frames repeats its last one. With 3 samples,
      // frames 0 to 4 use samples 0, 1, 2, 2, 2.
      const int32_t k = fr < f.nSamples[id] - 1 ? fr : f.nSamples[id] - 1;
      int32_t x = f.posRec[id][2 * k];
      int32_t y = f.posRec[id][2 * k + 1];
      // Clamping comes before the offset because the extents count from 0; the other order would
      // compare shifted coordinates with unshifted limits.
      if (p.marginClamp) {
        x = clamp_coordinate(x, extentX, p.marginXLow, p.marginXHigh);
        y = clamp_coordinate(y, extentY, p.marginYLow, p.marginYHigh);
      }
      if (cfg.geometry.addOffset) {
        x += cfg.geometry.offsetX;
        y += cfg.geometry.offsetY;
      }
      // slot advances only for a written touch, so the records stay packed from 0 although
      // unusable map slots are passed over.
      vexa_touch_record &r = out->frames[fr].touches[slot++];
      r.id = id;
      r.x = x;
      r.y = y;
      r.bStylus = e->kind == VEXA_TOUCH_KIND_STYLUS;
      if (f.shapeRec[id] != nullptr) {
        const int32_t *s = &f.shapeRec[id][VEXA_BE_SHAPE_WORDS * k];
        r.major = s[VEXA_BE_SHAPE_MAJOR];
        r.minor = s[VEXA_BE_SHAPE_MINOR];
        r.orientation = s[VEXA_BE_SHAPE_ORIENTATION];
        r.hasOrientation = s[VEXA_BE_SHAPE_HAS_ORIENTATION];
        r.area = s[VEXA_BE_SHAPE_AREA];
      }
    }
    out->frames[fr].isDropFrame = mark;
    // Disabled reporting only sets the count to 0; the records are still filled and hasTouch still
    // reflects the panel.
    out->frames[fr].numTouch = c->touchReportDisabled ? 0 : slot;
    /* A lost touch reported on the edge is not counted among the map's touches. */
    out->frames[fr].hasTouch = (uint8_t)(present || slot > 0);
  }
}

}  // namespace

// Runs one frame from the delta image to the output. Detection proposes hypotheses, each one is
// turned into a map and debounced against the last reported map, and one is selected. The filters
// then work on that map and the shared filter record, from which the frames are written. The
// context carries thresholds, tracks and map indices to the next frame, so calls must follow frame
// order. A negative result comes with a cleared or dropped output once detection has started.
extern "C" int32_t touch_processing(vexa_context *c, const vexa_frame_input *in,
                                    vexa_frame_output *out, vexa_sc_output *sc) {
  if (c == nullptr || c->magic != VEXA_CONTEXT_MAGIC || c->configuration.geometry.rows == 0 ||
      c->configuration.geometry.cols == 0) {
    MM_LOG(MM_LOG_ERROR, "%s: invalid touch initialization", kFn);
    return -1;
  }
  if (in == nullptr || out == nullptr || sc == nullptr || sc->out_delta == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: invalid input parameters", kFn);
    return -1;
  }
  vexa_config *cfg = &c->configuration;
  vexa_multhype_record *hyp = &c->hypotheses;
  vexa_filtered_touches_record *filtered = &vexa_filtered_touches;
  int32_t status = 0;

  report_rate_process(&c->reportRate, &c->debounce, in->frameId, in->reportRate);

  const uint32_t nodes = (uint32_t)(cfg->geometry.rows * cfg->geometry.cols);
  int32_t max = INT32_MIN;
  for (uint32_t i = 0; i < nodes; ++i) {
    // The deltas gain four fractional bits, and max is kept in the same unit, so thresholds
    // compared with it must be scaled alike. A delta of 50 becomes 800.
    const int32_t v = (int32_t)sc->out_delta[i] * 16;
    c->q4Delta[i] = v;
    if (v > max) max = v;
  }

  const uint8_t category = noise_category(c);
  c->charger.inputFrameId = in->frameId;
  c->charger.frameClock = c->frameClock;
  // The charger's base threshold has to be in place before detection runs below.
  c->detection.baseThreshold = c->charger.baseThreshold;
  // A consumed frame ends here with success and leaves out as the caller passed it; firstFrame
  // also keeps its value.
  if (sc->consumed) return 0;
  c->firstFrame = 0;

  /* Detection. */
  const float gain = (category == 3 || category == 4) ? 2.4f : (category == 2 ? 2.0f : 1.0f);
  const int32_t water = sc->water != 0;
  vexa_optThresh_frame_summary summary = {category, c->q4Delta, max};
  int32_t reported = 0, styluses = 0, level = 0;
  uint8_t fatFinger = 0;
  const int32_t detected = vexa_optThresh_ml_process(
      &c->detection, hyp, c->q4Delta, max, gain, &c->labelling, &c->classifier, &reported,
      &styluses, &level, &fatFinger, &summary, category, (max + 4) >> 3,
      c->debounce.assign.fastMotion, water, &c->fatFingerHysteresis, &cfg->mlp);
  c->touchCount = reported;
  // A negative count becomes 0 before the conversion, which would otherwise turn it into a huge
  // unsigned number.
  c->stylusCount = styluses > 0 ? (uint32_t)styluses : 0u;
  if (detected < 0) {
    /* Never last frame's touches again: the frame is dropped. */
    MM_LOG(MM_LOG_ERROR, "%s: detection failed (%d)", kFn, (int)detected);
    drop_frames(out, 1);
    return -1;
  }
  c->fatFingerState = vexa_hysteresis(fatFinger, &c->fatFingerHysteresis);
  // With the charger check disabled the result is 0 and the hysteresis state is not advanced.
  c->chargerSignificant =
      c->charger.enabled
          ? vexa_hysteresis(max >= c->charger.significanceThreshold, &c->chargerHysteresis)
          : 0;

  /* Stylus pass into the spare map; its touches join every hypothesis below. */
  vexa_centroid_conncomp_compute_nshifts(&c->centroid, max);
  // The spare map is separate from the hypothesis maps because its touches are read again in each
  // pass below.
  vexa_touch_idmap *stylusMap = map_at(hyp, hyp->spareMapIdx);
  status = vexa_centroid_conncomp_process_init(&c->centroid, stylusMap);
  if (status == 0) {
    stylusMap->frameCount = c->frameClock;
    const uint32_t n =
        c->stylusCount < VEXA_OPTTHRESH_MAX_STYLUS ? c->stylusCount : VEXA_OPTTHRESH_MAX_STYLUS;
    for (uint32_t i = 0; i < n && stylusMap->nIDs < VEXA_MAX_TOUCH_IDS && status == 0; ++i) {
      const vexa_stylus_candidate &s = c->detection.stylusCandidates[i];
      status = vexa_centroid_conncomp_process_single_blob(&c->centroid, &c->labelling, s.level,
                                                          s.classIdx, c->q4Delta,
                                                          c->detection.levels,
                                                          VEXA_TOUCH_KIND_STYLUS);
    }
    if (status == 0) {
      status = vexa_centroid_conncomp_process_final(&c->centroid, &c->touchCount);
    } else {
      detach(&c->centroid);
    }
  } else {
    detach(&c->centroid);
  }
  if (status != 0) {
    MM_LOG(MM_LOG_ERROR, "%s: error compute centroid from connected components", kFn);
    drop_frames(out, 1);
    return -1;
  }

  // The reported map is used only until touch is set for the first time; after that touch follows
  // the selection from frame to frame.
  if (touch == nullptr) touch = map_at(hyp, hyp->reportedMapIdx);
  EucBipart_Hung4_setPrevFrame(&c->debounce.assign, touch, c->debounce.msPerFrame,
                               c->debounce.tdThr, c->debounce.lostTimeout, c->debounce.vel);

  /* Centroids and debouncing per hypothesis (one pass even without any). */
  hyp->nProcessed = 0;
  const uint32_t nHyp = hyp->nHyp < VEXA_MAX_HYPOTHESES ? hyp->nHyp : VEXA_MAX_HYPOTHESES;
  // A frame without hypotheses still runs one pass with a map that can only receive styluses, so
  // that debouncing sees earlier touches go missing.
  const uint32_t passes = nHyp > 0 ? nHyp : 1;
  for (uint32_t h = 0; h < passes && status == 0; ++h) {
    hyp->nProcessed += 1;
    vexa_touch_idmap *prev = map_at(hyp, hyp->prevMapIdx);
    // Debouncing receives prev as a writable map, so each pass starts from a fresh copy and the
    // hypotheses cannot influence one another or the reported map.
    vexa_touch_idmap_copy(prev, touch);
    vexa_touch_idmap *map = map_at(hyp, hyp->hypMapIdx[h]);
    const int32_t hypLevel = h < nHyp ? hyp->hyp[h].level : 0;
    if (vexa_centroid_conncomp_process_init(&c->centroid, map) != 0) {
      detach(&c->centroid);
      MM_LOG(MM_LOG_ERROR, "%s: error compute centroid from connected components", kFn);
      drop_frames(out, 1);
      return -1;
    }
    map->frameCount = c->frameClock;
    int32_t last = 0;
    const vexa_mlev_state &m = c->labelling;
    if (h < nHyp && hyp->hyp[h].nSelected > 0 && m.classCount != nullptr &&
        m.classStatus != nullptr && hypLevel >= 0 && hypLevel < m.levelCapacity) {
      const int32_t classes = m.classCount[hypLevel];
      for (int32_t k = 0; k < classes && k < m.maxClasses; ++k) {
        // Blobs of the level that are not marked as touches are passed over, so the index k and
        // the number of touches in the map can differ.
        if (m.classStatus[hypLevel * m.maxClasses + k] & VEXA_MLEV_STATUS_TOUCH) {
          last = vexa_centroid_conncomp_process_single_blob(&c->centroid, &c->labelling, hypLevel,
                                                            k, c->q4Delta, c->detection.levels,
                                                            VEXA_TOUCH_KIND_FINGER);
        }
      }
    }
    if (last == 0 && c->stylusCount != 0) {
      // nIDs serves as the write position: with 2 fingers in the map, the first stylus goes to
      // slot 2. The element is copied by value into the map's own storage, and this has to happen
      // before process_final closes the map.
      for (uint32_t j = 0; j < reported_count(stylusMap) && map->nIDs < VEXA_MAX_TOUCH_IDS; ++j) {
        if (stylusMap->elem[j] == nullptr || map->elem[map->nIDs] == nullptr) break;
        *map->elem[map->nIDs] = *stylusMap->elem[j];
        map->nIDs += 1;
      }
    }
    if (vexa_centroid_conncomp_process_final(&c->centroid, &c->touchCount) != 0) {
      MM_LOG(MM_LOG_ERROR, "%s: error compute centroid from connected components", kFn);
      drop_frames(out, 1);
      return -1;
    }
    const int32_t debounced =
        vexa_debounce_process(&c->debounce, cfg, category, water, map, prev,
                              cfg->detection.maxTouch, &c->labelling, hypLevel, &c->hover);
    if (debounced != 0) {
      MM_LOG(MM_LOG_ERROR, "EucBipart Error ret=%d", (int)debounced);
      status = debounced;
    }
  }
  int32_t selected = -1;
  if (status == 0) {
    status = vexa_multhype_select(hyp, &selected, max, vexa_gmm_likelihoods(), &c->labelling,
                                  water, c->debounce.assign.fastMotion, &cfg->mlp);
  }

  /* The outcome of the selection. */
  uint8_t flag = 0;
  // Contradicting counts are not treated as a failure. The selected map is still taken over, but
  // it is marked, which skips most of the filters and sends the frame out as a drop frame.
  if (status == VEXA_MULTHYPE_COUNT_CONTRADICTION) {
    flag = 1;
    status = 0;
    c->detection.reportedLevel = selected;
  }
  if (c->touchCount == 0) {
    vexa_gmm_process(nullptr, nullptr, nullptr, nullptr, 0, VEXA_GMM_CLEAR, &cfg->mlp);
  }
  /* Only a processed hypothesis can be reported. */
  if (status == 0 && (selected < 0 || (uint32_t)selected >= passes)) status = -1;

  uint8_t mark = 0;
  if (status != 0) {
    touch->status = 0;
  } else {
    // The indices are exchanged instead of copying the map. If the selected hypothesis used map 4
    // and the reported one was map 2, map 4 is now reported and map 2 is free for that hypothesis
    // in the next frame.
    const uint8_t reportedIdx = hyp->hypMapIdx[selected];
    hyp->hypMapIdx[selected] = hyp->reportedMapIdx;
    hyp->reportedMapIdx = reportedIdx;
    touch = map_at(hyp, hyp->reportedMapIdx);
    // Association has to learn the new reported map after the exchange, since the next frame is
    // matched against it.
    status = EucBipart_Hung4_updatePrev(touch, &c->debounce.assign);
    mark = flag;
    touch->status = mark;
    // Positions from a marked frame do not feed the velocity estimate.
    if (status == 0 && (mark & 1u) == 0) {
      status = vexa_debounce_process_velocity(&c->debounce, touch);
    }
    if (status == 0 && !water) tr.legacy_finger_count = (uint8_t)(touch->nActive + touch->nPending);
    if (status == 0) {
      status = vexa_BEFilters_init(touch);
      if (status == 0 && touch->status == 0) {
        vexa_shapeAnalysis_process(&c->shape, touch, filtered, &c->labelling, category,
                                   cfg->geometry.swapAxes);
      }
    }
  }

  choose_stylus(c, touch, filtered);

  const bool trusted = touch->status == 0;
  if (trusted && status == 0) status = vexa_historyReport_process(filtered);
  if (trusted && status == 0) {
    for (int32_t id = 0; id < VEXA_MAX_TOUCH_IDS; ++id) {
      vexa_touch_elem *e = element_of(touch, id);
      if (e == nullptr) continue;
      // The measured position is saved before the filters below run, so that it remains available
      // next to the filtered one.
      e->rawX = e->x;
      e->rawY = e->y;
    }
    if (cfg->iir.enable) {
      vexa_iir_filter3_touch_velocity_estimate_process(&c->iir, touch, c->frameClock);
      vexa_iir_filter3_process(&c->iir, touch, category, 0.0f, filtered);
    } else if (touch->nIDs > 0) {
      touch->frameCount = c->frameClock;
    }
    // Read as signed, a corrupt counter shows up as negative and is logged instead of being stored
    // as the touch count.
    const int32_t count = (int32_t)touch->nIDs;
    if (count < 0) {
      MM_LOG(MM_LOG_ERROR, "%s(%d): pTch->nIDs=%d", kFn, __LINE__, (int)count);
    } else {
      c->touchCount = count;
    }
  }

  apply_grip(c, in, touch, filtered);

  // Edge snap follows the grip step, so it sees the positions that grip has moved.
  if (status == 0 && touch->status == 0) {
    status = vexa_edgeSnap_process(filtered, c->debounce.vel, c->debounce.assign.fastMotionPrev,
                                   cfg);
  }
  if (status == 0 && touch->status == 0) {
    for (uint32_t id = 0; id < VEXA_MAX_TOUCH_IDS; ++id) {
      const vexa_touch_elem *e = element_of(touch, (int32_t)id);
      // An id without a touch to report loses its per-touch state, so that the next touch to use
      // the id starts afresh. The null test must stay first because later terms read the element.
      const bool reset = e == nullptr || e->state == VEXA_TOUCH_LOST ||
                         e->state == VEXA_TOUCH_NEW_PENDING ||
                         e->state == VEXA_TOUCH_REFOUND_PENDING || skipped(c, *e) ||
                         (filtered->suppress[id] & VEXA_BE_SUPPRESS_HIDDEN) ||
                         filtered->nSamples[id] <= 0;
      if (reset) {
        vexa_reset_core(c, VEXA_RESET_TOUCH_ID, &id);
      } else if (filtered->suppress[id] == 0 &&
                 vexa_upsampling_process(filtered, (int32_t)id, &c->upsampling.slot[id]) ==
                     VEXA_UPSAMPLING_NO_SLOT) {
        break;
      }
    }
  }

  /* Output. */
  memset(out, 0, sizeof *out);
  if (status != 0) return -1;
  // The touch with the most samples sets the number of frames, and at least one is sent. This must
  // follow upsampling, which works on the same record. Touches with 1 and 4 samples give 4 frames,
  // the first one repeating its position.
  int32_t frames = 1;
  for (uint32_t i = 0; i < VEXA_MAX_TOUCH_IDS; ++i) {
    int32_t id = -1;
    const vexa_touch_elem *e = output_element(touch, *filtered, i, &id);
    if (e == nullptr || filtered->suppress[id] != 0 || skipped(c, *e)) continue;
    if (filtered->nSamples[id] > frames) frames = filtered->nSamples[id];
  }
  // The cap keeps the writes to out->frames in range; samples beyond it are not sent.
  if (frames > VEXA_MAX_OUTPUT_FRAMES) frames = VEXA_MAX_OUTPUT_FRAMES;
  out->numFrames = frames;
  const int32_t count = (int32_t)touch->nIDs;
  if (count < 0) MM_LOG(MM_LOG_ERROR, "pTch->nIDs itself is %d", (int)count);
  if (count > cfg->detection.maxTouch) {
    MM_LOG(MM_LOG_ERROR, "%s: pTch->nIDs(=%d) exceeds limit(=%d)", kFn, (int)count,
           (int)cfg->detection.maxTouch);
    /* Dropped, not empty: an empty frame would read as every touch lifting off. */
    drop_frames(out, frames);
    return -1;
  }
  // Dejitter comes last, directly before the output is written, and a marked frame does not reach
  // it, so its history is not fed with those positions.
  if (touch->status == 0) vexa_dejitter_process(&c->dejitter, touch, c->frameClock, filtered);
  write_frames(c, touch, *filtered, sc, mark, frames, out);
  return 0;
}
