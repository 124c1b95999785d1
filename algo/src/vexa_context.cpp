/* Context and module orchestration: creation of every module in a fixed order with complete
 * unwinding, teardown, and the module reset by reason. Every module is handed the context's
 * own copy of the configuration, so that a refused reconfiguration changes nothing. */
#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "vexa_conditioning_modules.h"
#include "vexa_context.h"
#include "vexa_edgeSnap.h"
#include "vexa_historyReport.h"

extern "C" {
// Points into the hypotheses of the context created last and owns nothing; it is valid only while
// that context lives.
vexa_touch_idmap *touch;
}

namespace {

// Kept as a constant because create_step logs under the name of the entry function, where __func__
// would give its own.
const char kInit[] = "touch_processing_modules_init";

/* Creation steps, in order; the unwinding undoes those already done. */
enum Step {
  // The order matters: the work buffers must exist before kDetection, which is handed the label
  // map, and kClassifierMemory comes before the setup that uses the classifier.
  kHypotheses,
  kWorkBuffers,
  kFrameDataFiltering,
  kCharger,
  kUpsampling,
  kIir,
  kShape,
  kDejitter,
  kDebounce,
  kCentroid,
  kDetection,
  kLabelling,
  kClassifierMemory,
  kClassifierSetup,
  kHysteresis,
  kReportRate,
  kGovernor,
  kHover,
  kGrip,
  kNormalization,
  // Bounds the creation loop, so it has to stay last. A new step needs a case in create_step and,
  // if it holds resources, a line in unwind.
  kStepCount
};

// Pitches must be above zero because later code divides by them. A NaN pitch fails too, since
// comparisons with NaN are false.
bool geometry_valid(const vexa_config &c) {
  const vexa_cfg_geometry &g = c.geometry;
  return g.rows > 0 && g.cols > 0 && g.displayY > 0 && g.displayX > 0 && g.pixelPitchY > 0.0f &&
         g.pixelPitchX > 0.0f && g.sensorPitchY > 0.0f && g.sensorPitchX > 0.0f &&
         g.noiseUnitsFreqShift > 0 && g.cols2 > 0 && g.extraLines > 0;
}

// Clears the pointers after freeing, so a repeated call does nothing and a half-finished
// allocation can be released the same way.
void release_work_buffers(vexa_context *c) {
  if (c->labelMap != nullptr) MM_FREE(c->labelMap);
  if (c->q4Delta != nullptr) MM_FREE(c->q4Delta);
  c->labelMap = nullptr;
  c->q4Delta = nullptr;
}

/* Destroys the modules made before step `made`, in the order the library unwinds them. */
void unwind(vexa_context *c, int made) {
  // Here made is the step that failed, so a module is destroyed only if its step lies before it:
  // after a failure in kDetection (10) the centroid module (9) is destroyed and the detection
  // module is not.
  if (made > kNormalization) vexa_normalization_destroy(&c->normalization);
  if (made > kGrip) vexa_grip_gsr_Destroy();
  if (made > kGovernor) env_gov_destroy(&c->envGov);
  if (made > kClassifierMemory) vexa_gmm_internal_obj_mem_free(&c->classifier);
  if (made > kLabelling) vexa_mlev_destroy(&c->labelling);
  if (made > kDetection) vexa_optThresh_ml_destroy(&c->detection);
  if (made > kCentroid) vexa_centroid_conncomp_destroy(&c->centroid);
  if (made > kDebounce) vexa_debounce_destroy(&c->debounce);
  if (made > kDejitter) vexa_dejitter_destroy(&c->dejitter);
  if (made > kIir) vexa_iir_filter3_destroy(&c->iir);
  if (made > kCharger) vexa_charger_noise_handler_destroy(&c->charger);
  if (made > kHypotheses) vexa_multhype_destroy(&c->hypotheses);
  // Called without a test on made: if only one of the two buffers could be allocated, the
  // kWorkBuffers step itself failed and that one still has to be freed.
  release_work_buffers(c);
}

/* Runs one creation step; false after logging its failure text. */
bool create_step(vexa_context *c, int step) {
  // Points at the copy inside the context, so a module that keeps this address doesn't depend on
  // the caller's configuration.
  vexa_config *cfg = &c->configuration;
  const int32_t rows = cfg->geometry.rows;
  const int32_t cols = cfg->geometry.cols;
  switch (step) {
    case kHypotheses:
      if (vexa_multhype_create(&c->hypotheses, &cfg->hypotheses) == 0) return true;
      MM_LOG(MM_LOG_ERROR, "Multi Hypotheses initialization failed");
      return false;
    case kWorkBuffers: {
      const uint32_t nodes = (uint32_t)(rows * cols);
      c->labelMap = static_cast<uint8_t *>(MM_MALLOC(nodes));
      c->q4Delta = static_cast<int32_t *>(MM_MALLOC(nodes * sizeof(int32_t)));
      // When just one allocation succeeds, its pointer stays in the context and unwind releases
      // it.
      if (c->labelMap != nullptr && c->q4Delta != nullptr) {
        // Only the label map is cleared; q4Delta holds undefined values until something writes it.
        memset(c->labelMap, 0, nodes);
        return true;
      }
      MM_LOG(MM_LOG_ERROR, "%s: Memory allocation failure", kInit);
      return false;
    }
    case kFrameDataFiltering:
      // Passes the addresses of two modules whose own steps run later. That works for storing them
      // because both are embedded in the context, but their contents aren't set up yet.
      vexa_frame_data_filtering_create(&c->frameDataFiltering, cols, rows, &c->detection, &c->iir);
      return true;
    case kCharger:
      if (vexa_charger_noise_handler_create(&c->charger, &cfg->charger, rows, cols) == 0) {
        return true;
      }
      MM_LOG(MM_LOG_ERROR, "%s: Failed to alloc memory for charger noise handler", kInit);
      return false;
    case kUpsampling:
      vexa_upsampling_create(&c->upsampling);
      return true;
    case kIir:
      // Any result of zero or more counts as success here, while the other checked steps require
      // exactly zero. The parameter record is handed over before the centroid step fills it.
      if (vexa_iir_filter3_create(&c->iir, &c->centroid.paramRecord) >= 0) return true;
      MM_LOG(MM_LOG_ERROR, "IIR_FILTER3 Initialization failed");
      return false;
    case kShape:
      vexa_shapeAnalysis_init(&c->shape, &cfg->shape);
      return true;
    case kDejitter:
      return vexa_dejitter_create(&c->dejitter, &cfg->dejitter, cfg) == 0;
    case kDebounce:
      if (vexa_debounce_create(&c->debounce) == 0) return true;
      MM_LOG(MM_LOG_ERROR, "debounce init failure");
      return false;
    case kCentroid:
      // Both radii are 10 nodes, so the centroid sums cover at most 21 by 21 nodes around a peak.
      if (vexa_centroid_conncomp_create(&c->centroid, cfg, 10, 10, 0, &c->centroid.paramRecord) ==
          0) {
        return true;
      }
      MM_LOG(MM_LOG_ERROR, "Connected Component initialization failed");
      return false;
    case kDetection:
      // The label map is borrowed from the context, which remains its owner and frees it.
      if (vexa_optThresh_ml_create(&c->detection, c->labelMap, cols, rows, cfg, &cfg->mlp) == 0) {
        return true;
      }
      MM_LOG(MM_LOG_ERROR, "OptThresh initialization failed");
      return false;
    case kLabelling:
      if (vexa_mlev_init(cols, rows, VEXA_MLEV_LEVELS, VEXA_MLEV_LEVEL_CAPACITY, &c->labelling) ==
          0) {
        return true;
      }
      MM_LOG(MM_LOG_ERROR, "Multi Level Connected Components initialization failed");
      return false;
    case kClassifierMemory:
      if (vexa_gmm_internal_obj_mem_alloc(&c->classifier) == 0) return true;
      MM_LOG(MM_LOG_ERROR, "GMM internal object initialization failed");
      return false;
    case kClassifierSetup:
      if (vexa_gmm_cfg_setup(&cfg->gmm, &c->classifier, &cfg->mlp) == 0) return true;
      MM_LOG(MM_LOG_ERROR, "GMM cfg read in failed");
      return false;
    case kHysteresis:
      vexa_hysteresis_create(50, 2, &c->fatFingerHysteresis);
      vexa_hysteresis_create(2, 2, &c->chargerHysteresis);
      // The two flags belong to the hystereses created above and start in the off state with them.
      c->fatFingerState = 0;
      c->chargerSignificant = 0;
      return true;
    case kReportRate:
      if (report_rate_init(&c->reportRate) == 0) return true;
      MM_LOG(MM_LOG_ERROR, "Report Rate initiazlization failed");
      return false;
    case kGovernor:
      if (env_gov_create(&c->envGov, cfg) == 0) return true;
      MM_LOG(MM_LOG_ERROR, "environment govenor initialization failed");
      return false;
    case kHover:
      if (vexa_hover_rejection_create(&c->hover) == 0) return true;
      MM_LOG(MM_LOG_ERROR, "hover rejection initialization failed");
      return false;
    case kGrip:
      if (vexa_grip_gsr_Create(&c->grip, cfg) == 0) return true;
      MM_LOG(MM_LOG_ERROR, "GSR grip suppression initialization failed");
      return false;
    case kNormalization:
      if (vexa_normalization_create(&c->normalization, cfg) == 0) return true;
      MM_LOG(MM_LOG_ERROR, "image normalization initialization failed");
      return false;
    default:
      // A step without a case fails the whole creation instead of being passed over.
      return false;
  }
}

}  // namespace

// Builds a context in one allocation, copies the configuration into it, creates the modules step
// by step and ends with a full reset. The handle is null on each failure path. Both pointers are
// dereferenced at once, so neither may be null.
extern "C" int32_t touch_processing_modules_init(const vexa_config *config,
                                                 vexa_context **handle) {
  *handle = nullptr;
  if (!geometry_valid(*config)) {
    MM_LOG(MM_LOG_ERROR, "%s: Some display/sensor parameter values invalid", kInit);
    return -1;
  }
  vexa_context *c = static_cast<vexa_context *>(MM_MALLOC(sizeof(vexa_context)));
  if (c == nullptr) {
    MM_LOG(MM_LOG_ERROR, "fail to allocate context memory");
    return -1;
  }
  // Unwinding relies on this: work buffer pointers that were never assigned must read as null.
  memset(c, 0, sizeof *c);
  memcpy(&c->configuration, config, sizeof(vexa_config));
  c->magic = VEXA_CONTEXT_MAGIC;
  c->firstFrame = 1;
  c->frameClock = 0;
  const vexa_cfg_geometry &g = c->configuration.geometry;
  // Two bytes per node, extra lines included: 20 columns with 30 rows and 2 extra lines give 20 *
  // 32 * 2 = 1280 bytes.
  c->imageBytes = (uint32_t)(g.cols * (g.rows + g.extraLines) * 2);
  // Half a pixel in Q4, used when fine positions are rounded to whole pixels. Creating the
  // centroid module doesn't touch this field, so the value set here stays in force.
  c->centroid.paramRecord.rounding = 8;

  const int32_t maxRate = c->configuration.report.maxReportRate;
  const int32_t maxTouch = c->configuration.detection.maxTouch;
  // No module exists yet at this point, so freeing the context is all the cleanup needed.
  if (maxRate < 1 || maxTouch > VEXA_MAX_TOUCH) {
    if (maxRate < 1) {
      MM_LOG(MM_LOG_ERROR, "%s: maxReportRate(=%d) less than 1", kInit, (int)maxRate);
    } else {
      MM_LOG(MM_LOG_ERROR, "%s: maxTouch(=%d) exceeds limit(=%d)", kInit, (int)maxTouch,
             VEXA_MAX_TOUCH);
    }
    c->magic = 0;
    MM_FREE(c);
    return -1;
  }

  for (int step = 0; step < kStepCount; ++step) {
    if (!create_step(c, step)) {
      // Receives the failing step, whose module isn't destroyed; only the steps before it are
      // undone.
      unwind(c, step);
      c->magic = 0;
      MM_FREE(c);
      return -1;
    }
  }

  // The remainder keeps the index within the map array, given a non-negative reportedMapIdx.
  touch = &c->hypotheses.maps[c->hypotheses.reportedMapIdx % VEXA_MULTHYPE_MAPS];
  *handle = c;
  // Creation alone leaves values such as the centroid edge zones unset; this reset loads them from
  // the context's configuration. It needs all modules in place, so it comes after the loop.
  vexa_reset_core(c, VEXA_RESET_CREATION, nullptr);
  return 0;
}

// Accepts only a context whose magic is intact, then tears down the modules and frees the context
// with them. The handle must not be used afterwards.
extern "C" int32_t touch_processing_modules_destroy(vexa_context *c) {
  if (c == nullptr || c->magic != VEXA_CONTEXT_MAGIC) {
    MM_LOG(MM_LOG_ERROR, "vexa_destroy failed");
    return -1;
  }
  release_work_buffers(c);
  vexa_frame_data_filtering_destroy(&c->frameDataFiltering);
  vexa_charger_noise_handler_destroy(&c->charger);
  vexa_upsampling_destroy(&c->upsampling);
  const int32_t labelling = vexa_mlev_destroy(&c->labelling);
  vexa_gmm_internal_obj_mem_free(&c->classifier);
  vexa_iir_filter3_destroy(&c->iir);
  const int32_t detection = vexa_optThresh_ml_destroy(&c->detection);
  vexa_debounce_destroy(&c->debounce);
  vexa_centroid_conncomp_destroy(&c->centroid);
  // A failed labelling or detection teardown is only logged. The rest is still released and the
  // function returns 0.
  if (labelling != 0 || detection != 0) {
    MM_LOG(MM_LOG_ERROR, "%s: error", "touch_processing_modules_destroy");
  }
  report_rate_destroy(&c->reportRate);
  vexa_multhype_destroy(&c->hypotheses);
  env_gov_destroy(&c->envGov);
  vexa_hover_rejection_destroy();
  vexa_grip_gsr_Destroy();
  vexa_normalization_destroy(&c->normalization);
  vexa_dejitter_destroy(&c->dejitter);
  // Cleared only if it points into this context's maps, so destroying an older context leaves the
  // pointer of a newer one alone. The test must come before the context is freed.
  if (touch >= &c->hypotheses.maps[0] && touch < &c->hypotheses.maps[VEXA_MULTHYPE_MAPS]) {
    touch = nullptr;
  }
  c->magic = 0;
  MM_FREE(c);
  return 0;
}

// Returns 0 in every case, also for a null context or an unknown reason, so the result doesn't
// tell whether anything was reset.
extern "C" int32_t vexa_reset_core(vexa_context *c, uint32_t reason, const uint32_t *argument) {
  if (c == nullptr) return 0;
  vexa_config *cfg = &c->configuration;
  switch (reason) {
    case VEXA_RESET_CREATION:
    case VEXA_RESET_RESET:
    case VEXA_RESET_CONFIG:
      // Creation, reset and configuration change share this full path, which reloads the modules
      // from the context's configuration and ignores the argument.
      vexa_optThresh_ml_reset(&c->detection, &cfg->detection, &cfg->palm);
      vexa_centroid_conncomp_reset(&c->centroid, &cfg->centroid.deshadowGain,
                                   &cfg->centroid.block, &cfg->detection);
      vexa_charger_noise_reset(&c->charger, &cfg->detection, &cfg->charger);
      vexa_iir_filter3_reset(&c->iir, &cfg->iir);
      vexa_frame_data_filtering_reset(&c->frameDataFiltering, &cfg->noise, &cfg->iir);
      vexa_debounce_reset(&c->debounce, &cfg->debounce, cfg);
      vexa_upsampling_reset(&c->upsampling, &cfg->iir.upsamplingFactor);
      report_rate_reset(&c->reportRate);
      vexa_shapeAnalysis_reset(&c->shape, &cfg->shape);
      vexa_dejitter_reset(&c->dejitter, &cfg->dejitter, cfg);
      vexa_hysteresis_reset(&c->fatFingerHysteresis, 0);
      vexa_hysteresis_reset(&c->chargerHysteresis, 0);
      vexa_hover_rejection_reset(&c->hover, &cfg->detection);
      // Takes the governor by value, where creation and destruction take its address, so it has to
      // run after a successful create.
      env_gov_reset(c->envGov, cfg);
      vexa_histReport_reset(&cfg->history);
      vexa_edgeSnap_reset(&cfg->edgeSnap, cfg);
      vexa_grip_gsr_Reset(&c->grip);
      vexa_mhype_reset(&c->hypotheses, &cfg->hypotheses);
      vexa_palm_rejection_reset();
      vexa_reset_water_detection_module();
      break;
    case VEXA_RESET_TOUCH_ID:
      // Clears the filter and upsampling history of a single touch and leaves the others running.
      // A missing or out-of-range id is ignored without an error.
      if (argument != nullptr && *argument < VEXA_MAX_TOUCH_IDS) {
        vexa_iir_filter3_reset_id(&c->iir, (int32_t)*argument);
        vexa_upsampling_reset_id(&c->upsampling, (int32_t)*argument);
      }
      break;
    default:
      break;
  }
  return 0;
}

// Levels 0 and 1 give 0, and anything from 2 upwards gives 1.
extern "C" uint32_t isChargerNoiseSignificant(uint32_t level) { return level > 1u ? 1u : 0u; }
