// The tracking stage of the touch pipeline on blobs laid out by hand, in the pipeline's order:
// report rate, the history store, a scratch copy of the reported map, debouncing of one
// hypothesis per frame, selection, the map switch, the history clean-up, the velocity update
// and the back-end records. Tests script frames through it; the benchmark times it.
#ifndef TESTS_TRACKING_TRACKING_STAGE_H
#define TESTS_TRACKING_TRACKING_STAGE_H

#include <cstring>
#include <memory>
#include <vector>

#include "vexa_EucBipart.h"
#include "vexa_gmm.h"
#include "vexa_historyReport.h"
#include "vexa_hover_rejection.h"
#include "vexa_multhype.h"
#include "vexa_runtime.h"
#include "vexa_touch_debounce.h"
#include "vexa_velocity_estimate.h"

namespace tracking_test {

// One detected blob: position in display pixels (fine positions are 16 times finer).
struct Blob {
  double x = 0, y = 0;
  int32_t peak = 1500;
  int32_t size = 40;
  int32_t quality = 0;   // at most the early-confirmation threshold: no early confirmation
  int32_t level = 2;
  uint8_t kind = VEXA_TOUCH_KIND_FINGER;
};

// Debounce settings of the tests: 1/16 ms after conversion in the comments.
inline void tracking_config(vexa_config *c) {
  std::memset(c, 0, sizeof *c);
  c->geometry.pixelPitchX = 78.43f;  // um
  c->geometry.pixelPitchY = 77.78f;
  c->detection.maxTouch = 10;
  vexa_cfg_debounce &d = c->debounce;
  d.touchDownNormal = 8000;      // 129
  d.touchDownNoisy = 16000;      // 257
  d.touchDownVeryNoisy = 25000;  // 401
  d.liftOffNormal = 16000;       // 257
  d.liftOffNoisy = 25000;        // 401
  d.liftOffVeryNoisy = 33000;    // 529
  d.lostRetention = 30000;       // 480
  d.gateDistance = 20000;        // 20 mm: 4080 fine units
  d.slackMultiplier = 2;
  d.historyDepth = 4;
  d.earlyQualityThr = 0;
  d.fastCostLimit = 40000;
  d.fastMoveDist = 100;
  d.fastMovePeak = 1000;
}

class TrackingStage {
 public:
  explicit TrackingStage(void (*configure)(vexa_config *) = nullptr)
      : config_(new vexa_config), hyp_(new vexa_multhype_record()), db_(new vexa_debounce_state()) {
    tracking_config(config_.get());
    if (configure != nullptr) configure(config_.get());
    std::memset(&rr_, 0, sizeof rr_);
    std::memset(&hover_, 0, sizeof hover_);
    tr.frames_since_reset = 1000;
    ok_ = vexa_multhype_create(hyp_.get(), &config_->hypotheses) == 0 &&
          vexa_debounce_create(db_.get()) == 0;
    reset();
  }
  ~TrackingStage() {
    vexa_debounce_destroy(db_.get());
    vexa_multhype_destroy(hyp_.get());
  }
  TrackingStage(const TrackingStage &) = delete;
  TrackingStage &operator=(const TrackingStage &) = delete;

  bool ok() const { return ok_; }
  vexa_config &config() { return *config_; }
  vexa_debounce_state &debounce() { return *db_; }
  vexa_multhype_record &hypotheses() { return *hyp_; }
  vexa_hover_state &hover() { return hover_; }

  // The module resets of a library reset, from the current configuration.
  void reset() {
    vexa_debounce_reset(db_.get(), &config_->debounce, config_.get());
    vexa_mhype_reset(hyp_.get(), &config_->hypotheses);
    report_rate_reset(&rr_);
    vexa_hover_rejection_reset(&hover_, &config_->detection);
    vexa_histReport_reset(&config_->history);
    reported_ = &hyp_->maps[hyp_->reportedMapIdx];
    // The selection restarts on an empty frame.
    frame({});
  }

  // One frame; the result of debouncing, or of the selection.
  int32_t frame(const std::vector<Blob> &blobs) {
    vexa_multhype_record &h = *hyp_;
    report_rate_process(&rr_, db_.get(), ++frameId_, rate);
    // What the per-frame driver writes: the maximum report rate (120 Hz) over this one.
    db_->assign.rateRatio = rate > 0 && rate < 120 ? 120.0f / (float)rate : 1.0f;
    EucBipart_Hung4_setPrevFrame(&db_->assign, reported_, db_->msPerFrame, db_->tdThr,
                                 db_->lostTimeout, db_->vel);
    vexa_multhype_init(&h);
    const uint32_t n = blobs.size() < VEXA_MAX_TOUCH_IDS ? (uint32_t)blobs.size() : VEXA_MAX_TOUCH_IDS;
    const int hyps = passes < 1 ? 1 : (passes > VEXA_MAX_HYPOTHESES ? VEXA_MAX_HYPOTHESES : passes);
    if (n > 0) {
      for (int k = 0; k < hyps; ++k) {
        vexa_multhype_add(&h, 2 + k, (int32_t)n, 1000 + 100 * k, 1, 1, VEXA_HYP_LONGEST_RUN, 5000);
        h.hyp[k].nSelected = (int32_t)n;
      }
    }
    // Every hypothesis splits the frame into the same blobs.
    h.nProcessed = 0;
    for (int k = 0; k < hyps; ++k) {
      h.nProcessed += 1;
      vexa_touch_idmap *prev = &h.maps[h.prevMapIdx];
      vexa_touch_idmap_copy(prev, reported_);
      vexa_touch_idmap *map = &h.maps[h.hypMapIdx[k]];
      map->nIDs = 0;
      map->frameCount = frameId_;
      for (uint32_t i = 0; i < n; ++i) {
        vexa_touch_elem &e = *map->elem[i];
        const Blob &b = blobs[i];
        std::memset(&e, 0, sizeof e);
        e.fineX = (int32_t)(b.x * 16.0 + (b.x < 0 ? -0.5 : 0.5));
        e.fineY = (int32_t)(b.y * 16.0 + (b.y < 0 ? -0.5 : 0.5));
        e.x = (e.fineX + 8) >> 4;
        e.y = (e.fineY + 8) >> 4;
        e.peak = b.peak;
        e.peak3 = 3 * b.peak;
        e.size = b.size;
        e.quality = b.quality;
        e.level = b.level;
        e.kind = b.kind;
        e.area = b.size * b.peak / 4;
        e.id = -1;
        map->nIDs += 1;
      }
      const int32_t r = vexa_debounce_process(db_.get(), config_.get(), category, water, map, prev,
                                              config_->detection.maxTouch, nullptr,
                                              k < (int)h.nHyp ? h.hyp[k].level : 0, &hover_);
      if (r != 0) return r;
    }
    int32_t selected = -1;
    int32_t r = vexa_multhype_select(&h, &selected, 0, vexa_gmm_likelihoods(), nullptr, water,
                             db_->assign.fastMotion, &config_->mlp);
    const uint8_t flag = r == VEXA_MULTHYPE_COUNT_CONTRADICTION ? 1 : 0;
    if (r != 0 && !flag) return r;
    selected_ = selected;
    const uint8_t k = h.hypMapIdx[selected];
    h.hypMapIdx[selected] = h.reportedMapIdx;
    h.reportedMapIdx = k;
    reported_ = &h.maps[k];
    EucBipart_Hung4_updatePrev(reported_, &db_->assign);
    reported_->status = flag;
    if (!flag) r = vexa_debounce_process_velocity(db_.get(), reported_);
    if (r == 0) r = vexa_BEFilters_init(reported_);
    if (r == 0 && !flag) r = vexa_historyReport_process(&vexa_filtered_touches);
    return r;
  }

  // The reported map of the last frame.
  const vexa_touch_idmap &reported() const { return *reported_; }
  // The element of a touch id in the reported map, or null.
  const vexa_touch_elem *element(int32_t id) const {
    if (id < 0 || id >= VEXA_MAX_TOUCH_IDS) return nullptr;
    const int32_t k = reported_->idToElem[id];
    return k >= 0 ? reported_->elem[k] : nullptr;
  }
  // Ids of the touches the frame reports (states 1 and 2, not new this frame), in map order.
  std::vector<int32_t> reported_ids() const {
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < reported_->nIDs; ++i) {
      const vexa_touch_elem *e = reported_->elem[i];
      if (!e->newThisFrame && vexa_filtered_touches.suppress[e->id] == 0) ids.push_back(e->id);
    }
    return ids;
  }
  // The reported touch nearest to (x, y) display pixels, or -1; with all, any tracked touch.
  int32_t id_near(double x, double y, double within = 30, bool all = false) const {
    int32_t best = -1;
    double bestD = within * within;
    for (uint32_t i = 0; i < (all ? (uint32_t)VEXA_MAX_TOUCH_IDS : reported_->nIDs); ++i) {
      const vexa_touch_elem *e = reported_->elem[i];
      if (e->state == VEXA_TOUCH_FREE) continue;
      const double dx = e->fineX / 16.0 - x, dy = e->fineY / 16.0 - y;
      if (dx * dx + dy * dy <= bestD) {
        bestD = dx * dx + dy * dy;
        best = e->id;
      }
    }
    return best;
  }

  int32_t rate = 120;
  int32_t passes = 1;  // hypotheses per frame, each splitting into the same blobs
  int32_t category = 0;
  int32_t water = 0;

 private:
  std::unique_ptr<vexa_config> config_;
  std::unique_ptr<vexa_multhype_record> hyp_;
  std::unique_ptr<vexa_debounce_state> db_;
  vexa_report_rate_state rr_;
  vexa_hover_state hover_;
  vexa_touch_idmap *reported_ = nullptr;
  uint32_t frameId_ = 0;
  int32_t selected_ = -1;
  bool ok_ = false;
};

}  // namespace tracking_test

#endif
