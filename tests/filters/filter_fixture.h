// One frame's touches as the coordinate filters see them: a reported map over 20 elements and
// the back-end filter records built from it (one sample per id unless a test adds more), and
// the labelling's blob moments that shape analysis reads.
#ifndef TESTS_FILTERS_FILTER_FIXTURE_H
#define TESTS_FILTERS_FILTER_FIXTURE_H

#include <cstring>
#include <memory>
#include <vector>

#include "vexa_ccomponent_mlev.h"
#include "vexa_historyReport.h"
#include "vexa_touch_map.h"

namespace filter_test {

struct Sample {
  int32_t x, y;
  uint32_t stamp;
};

class Touches {
 public:
  Touches() : f_(vexa_filtered_touches) { clear(0); }

  /* Empties the map and the records; `frame` stamps the samples added next. */
  void clear(uint32_t frame) {
    std::memset(elems_, 0, sizeof elems_);
    std::memset(&map_, 0, sizeof map_);
    for (int i = 0; i < VEXA_MAX_TOUCH_IDS; ++i) {
      map_.elem[i] = &elems_[i];
      elems_[i].id = -1;
      map_.idToElem[i] = -1;
    }
    map_.frameCount = frame;
    std::memset(&f_, 0, sizeof f_);
    for (int id = 0; id < VEXA_MAX_TOUCH_IDS; ++id) {
      f_.posRec[id] = &f_.posA[id][0][0];
      f_.shapeRec[id] = &f_.shapeA[id][0][0];
      f_.stampRec[id] = &f_.stampA[id][0];
    }
  }

  /* A touch with one sample at (x, y) stamped with the map's frame. */
  vexa_touch_elem &add(int32_t id, uint8_t state, int32_t x, int32_t y, uint8_t suppress = 0) {
    return add(id, state, {{x, y, map_.frameCount}}, suppress);
  }
  vexa_touch_elem &add(int32_t id, uint8_t state, const std::vector<Sample> &samples,
                       uint8_t suppress = 0) {
    const uint32_t slot = map_.nIDs++;
    vexa_touch_elem &e = elems_[slot];
    e.id = id;
    e.state = state;
    e.x = samples.empty() ? 0 : samples.back().x;
    e.y = samples.empty() ? 0 : samples.back().y;
    e.kind = VEXA_TOUCH_KIND_FINGER;
    e.newThisFrame = (suppress & VEXA_BE_SUPPRESS_NEW) != 0;
    map_.idToElem[id] = (int32_t)slot;
    if (state == VEXA_TOUCH_ACTIVE) map_.nActive++;
    if (state == VEXA_TOUCH_COASTING) map_.nCoasting++;
    for (size_t k = 0; k < samples.size(); ++k) {
      f_.posA[id][k][0] = samples[k].x;
      f_.posA[id][k][1] = samples[k].y;
      f_.stampA[id][k] = samples[k].stamp;
    }
    f_.nSamples[id] = (int32_t)samples.size();
    f_.state[id] = state;
    f_.suppress[id] = suppress;
    /* Ids stay listed in increasing order, as the records list them. */
    int32_t p = f_.nPresent++;
    while (p > 0 && f_.presentIds[p - 1] > id) {
      f_.presentIds[p] = f_.presentIds[p - 1];
      --p;
    }
    f_.presentIds[p] = id;
    return e;
  }

  int32_t x(int32_t id, int32_t k = 0) const { return f_.posRec[id][2 * k]; }
  int32_t y(int32_t id, int32_t k = 0) const { return f_.posRec[id][2 * k + 1]; }
  int32_t *shape(int32_t id, int32_t k = 0) { return &f_.shapeRec[id][VEXA_BE_SHAPE_WORDS * k]; }

  vexa_touch_idmap *map() { return &map_; }
  vexa_filtered_touches_record *records() { return &f_; }
  vexa_filtered_touches_record &f() { return f_; }
  const vexa_filtered_touches_record &f() const { return f_; }

 private:
  vexa_touch_elem elems_[VEXA_MAX_TOUCH_IDS];
  vexa_touch_idmap map_;
  vexa_filtered_touches_record &f_;
};

struct Node {
  int32_t x, y, w;
};

// A labelling with one level and a few classes whose moments are summed from given nodes, as
// the labelling sums them (w = sample, coordinates counted from 1).
class Blobs {
 public:
  static constexpr int kClasses = 10;
  Blobs() {
    std::memset(&m_, 0, sizeof m_);
    m_.levelCapacity = 1;
    m_.maxClasses = kClasses;
    m_.sumSignal = w_;
    m_.momentX = x_;
    m_.momentY = y_;
    m_.momentXX = xx_;
    m_.momentXY = xy_;
    m_.momentYY = yy_;
  }
  void set(int cls, const std::vector<Node> &nodes) {
    w_[cls] = 0;
    x_[cls] = y_[cls] = xx_[cls] = xy_[cls] = yy_[cls] = 0;
    for (const Node &n : nodes) {
      const int64_t x1 = n.x + 1, y1 = n.y + 1;
      w_[cls] += n.w;
      x_[cls] += n.w * x1;
      y_[cls] += n.w * y1;
      xx_[cls] += n.w * x1 * x1;
      xy_[cls] += n.w * x1 * y1;
      yy_[cls] += n.w * y1 * y1;
    }
  }
  vexa_mlev_state *state() { return &m_; }

 private:
  vexa_mlev_state m_;
  int32_t w_[kClasses] = {};
  int64_t x_[kClasses] = {}, y_[kClasses] = {}, xx_[kClasses] = {}, xy_[kClasses] = {},
          yy_[kClasses] = {};
};

}  // namespace filter_test

#endif
