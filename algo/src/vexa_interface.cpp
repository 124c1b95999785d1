/* Library interface: lifecycle, run-time configuration, commands, visualisation switches and
 * the small entry points without an instance. */
#include <string.h>

#include "MMDebug.h"
#include "vexa.h"
#include "vexa_context.h"
#include "vexa_gmm.h"
#include "vexa_runtime.h"

extern "C" {
// Raised by vexa_init, vexa_reset and the reset command, and lowered by vexa_resume.
uint8_t baselineReset;
// vexa_init copies this into tr.debug_mask. vexa_set_debug_mask writes only this global, so it can
// be called before an instance exists.
uint32_t vexa_debug_mask = 0x1801u;
}

namespace {

/* The one live instance: a second would share and overwrite the library's globals. */
vexa_context *g_instance;

// The pointer is compared before magic is read, so a stale or foreign handle is rejected without
// being dereferenced. The null test matters while no instance exists, when g_instance is null too.
bool live(const vexa_context *c) {
  return c != nullptr && c == g_instance && c->magic == VEXA_CONTEXT_MAGIC;
}

/* Geometry the frame buffers, history slots and palm maps can hold. */
bool fits_buffers(const vexa_cfg_geometry &g) {
  // Each dimension is bounded before the two are multiplied, so the node count below is computed
  // from small positive numbers.
  if (g.rows < 1 || g.rows > VEXA_MAX_LINES || g.cols < 1 || g.cols > VEXA_MAX_LINES) return false;
  if (g.extraLines < 1 || g.extraLines > VEXA_MAX_NOISE_LINES) return false;
  const int32_t nodes = g.rows * g.cols;
  return nodes <= VEXA_MAX_NODES && nodes + g.cols <= VEXA_MAX_NODES_PLUS_COLS;
}

// These settings are fixed for the life of an instance; vexa_set_config refuses a configuration
// that changes one of them.
bool same_static_part(const vexa_config &a, const vexa_config &b) {
  return memcmp(&a.geometry, &b.geometry, sizeof a.geometry) == 0 &&
         a.detection.maxTouch == b.detection.maxTouch &&
         a.report.maxReportRate == b.report.maxReportRate;
}

/* The governor's refusal text, cut to the caller's buffer and terminated. */
void copy_message(const char *text, char *message, uint32_t size, uint32_t *length) {
  if (text == nullptr || message == nullptr || size == 0) return;
  // The count includes the terminator, and so does the length handed back. A text of 4 characters
  // with a 3-byte buffer yields 2 characters, a terminator and length 3.
  uint32_t n = (uint32_t)strlen(text) + 1u;
  if (n > size) n = size;
  memcpy(message, text, n);
  message[n - 1] = '\0';
  if (length != nullptr) *length = n;
}

}  // namespace

extern "C" int32_t vexa_get_version(uint32_t *major, uint32_t *minor, uint32_t *patch) {
  if (major != nullptr) *major = VEXA_VERSION_MAJOR;
  if (minor != nullptr) *minor = VEXA_VERSION_MINOR;
  if (patch != nullptr) *patch = VEXA_VERSION_PATCH;
  return 0;
}

// Brings up signal conditioning, then the configuration, then touch processing. The instance is
// published in g_instance last, so until everything has succeeded the other entry points refuse
// the handle.
extern "C" int32_t vexa_init(vexa_config *config, vexa_context **handle) {
  if (config == nullptr || handle == nullptr) return -1;
  /* Refused before the handle is touched: it may be the caller's only copy of the live one. */
  if (g_instance != nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: an instance already exists", "vexa_init");
    return -1;
  }
  *handle = nullptr;
  const vexa_cfg_geometry &g = config->geometry;
  if (!fits_buffers(g)) {
    MM_LOG(MM_LOG_ERROR, "%s: %d x %d lines with %d noise lines do not fit the frame buffers",
           "vexa_init", (int)g.rows, (int)g.cols, (int)g.extraLines);
    return -1;
  }

  /* A new instance starts from zeroed records, whatever an earlier one left. */
  memset(&tr, 0, sizeof tr);
  memset(&tc, 0, sizeof tc);
  // Must follow the clearing above, which would otherwise wipe these values, and precede the
  // module initialisation below.
  tr.rows = (uint16_t)g.rows;
  tr.cols = (uint16_t)g.cols;
  tr.noise_lines = (uint16_t)g.extraLines;
  tr.debug_mask = vexa_debug_mask;
  tr.report_mask = 876;
  baselineReset = 1;

  if (signal_conditioning_modules_init(config) != 0) return -1;
  initialize_touch_config(config);
  const int32_t loaded = load_configuration(nullptr, config);
  // Set after load_configuration, so this bit is on whatever the loaded configuration left in the
  // options.
  tr.report_options |= 1u;
  baselineReset = 1;
  // Touch processing is not started when loading failed. Either failure releases the signal
  // conditioning set up above and leaves g_instance null, so initialisation can be tried again.
  if (loaded != 0 || touch_processing_modules_init(config, handle) != 0) {
    signal_conditioning_modules_destroy();
    return -1;
  }
  g_instance = *handle;
  return 0;
}

// Returns 0 on every path, so a refusal shows up only in the log.
extern "C" int32_t vexa_destroy(vexa_context *context, uint32_t) {
  /* The frame buffers belong to the live instance: a foreign pointer must not release them. */
  if (context != g_instance) {
    MM_LOG(MM_LOG_ERROR, "vexa_destroy failed");
    return 0;
  }
  // The handle is dropped and the frame buffers released only once touch processing has shut down.
  // If it reports failure, the instance stays live with its buffers intact.
  if (touch_processing_modules_destroy(context) == 0) {
    g_instance = nullptr;
    signal_conditioning_modules_destroy();
  }
  return 0;
}

extern "C" int32_t vexa_reset(vexa_context *context) {
  if (!live(context)) return -1;
  vexa_reset_core(context, VEXA_RESET_RESET, nullptr);
  baselineReset = 1;
  return 0;
}

// Unlike vexa_reset, this lowers baselineReset. A seed, when given, must hold tr.samples values
// and replaces the baseline at twice its scale: a seed sample of 100 becomes 200. Without one the
// baseline is not written here.
extern "C" int32_t vexa_resume(vexa_context *context, void *, uint64_t, int16_t *seed) {
  if (!live(context)) return -1;
  baselineReset = 0;
  if (seed != nullptr) {
    for (uint32_t k = 0; k < tr.samples; ++k) baseline[k] = 2 * (int32_t)seed[k];
    tr.frames_since_reset = 0;
  }
  vexa_reset_core(context, VEXA_RESET_RESET, nullptr);
  return 0;
}

extern "C" int32_t vexa_suspend(vexa_context *, uint64_t) { return 0; }

extern "C" int32_t vexa_set_config(vexa_context *context, vexa_config *config) {
  if (!live(context) || config == nullptr) return -1;
  // Checked before the copy, so a refused configuration leaves the running one untouched.
  if (!same_static_part(context->configuration, *config)) {
    MM_LOG(MM_LOG_ERROR, "%s: error static config being modified", "vexa_set_config");
    return -1;
  }
  memcpy(&context->configuration, config, sizeof(vexa_config));
  /* The classifier's sizes derive from its model: a new model must not be scored with the
   * sizes of the one it replaced. */
  (void)vexa_gmm_cfg_setup(&context->configuration.gmm, &context->classifier,
                           &context->configuration.mlp);
  // Comes last so that the reset runs with the new configuration and classifier sizes already in
  // place.
  vexa_reset_core(context, VEXA_RESET_CONFIG, nullptr);
  return 0;
}

// Returns -1 for a handle that is not live, an unknown id or a governor refusal, and -2 when a
// command that needs a value got none. length is zeroed first, so it stays 0 unless a message was
// copied.
extern "C" int32_t vexa_exec_command(vexa_context *context, uint32_t id, int32_t value,
                                     char *message, uint32_t size, uint32_t *length) {
  if (length != nullptr) *length = 0;
  if (!live(context)) return -1;
  // VEXA_CMD_NO_VALUE is reserved as the mark for an absent value, so it cannot be passed as a
  // real one.
  const bool missing = value == VEXA_CMD_NO_VALUE;
  const char *refusal = nullptr;
  int32_t result = 0;
  switch (id) {
    case VEXA_CMD_ENABLE_BASELINE_UPDATE:
      if (missing) return -2;
      // Enabling selects mode 2 and disabling mode 1; this command never writes mode 0.
      tr.baseline_update_mode = value != 0 ? 2 : 1;
      break;
    // Takes the same two steps as vexa_reset and ignores the value.
    case VEXA_CMD_RESET_BASELINE:
      vexa_reset_core(context, VEXA_RESET_RESET, nullptr);
      baselineReset = 1;
      break;
    case VEXA_CMD_TRIGGER_FREQ_SEARCH:
      result = env_gov_force_freq_search(context->envGov, &refusal);
      break;
    case VEXA_CMD_ENABLE_FREQ_SEARCH:
      if (missing) return -2;
      context->configuration.envGov.searchEnable = (uint8_t)(value != 0);
      result = env_gov_enable(context->envGov, (uint8_t)(value != 0), &refusal);
      break;
    case VEXA_CMD_DISABLE_TOUCH_REPORT:
      if (missing) return -2;
      /* Any non-zero value disables, 256 included. */
      context->touchReportDisabled = (uint8_t)(value != 0);
      break;
    case VEXA_CMD_DISABLE_PANEL_NORMALIZATION:
      if (missing) return -2;
      vexa_normalization_disable(&context->normalization, (uint8_t)(value != 0));
      break;
    default:
      MM_LOG(MM_LOG_ERROR, "%s: invalid parameter id", "vexa_exec_command");
      return -1;
  }
  // Only the two frequency search commands can set a nonzero result. If the governor gave no text,
  // the caller's buffer is left as it was.
  if (result != 0) {
    copy_message(refusal, message, size, length);
    return -1;
  }
  return 0;
}

// Unlike the commands above, this does not check the handle here; the module's result is returned
// unchanged.
extern "C" int32_t vexa_set_visualization_mask(vexa_context *context, uint32_t mask) {
  return vexa_visualization_module_set_mask(context, mask);
}

extern "C" int32_t vexa_get_visualization_packet_size(vexa_context *context) {
  return vexa_visualization_module_get_packet_size(context);
}

extern "C" int32_t vexa_set_debug_mask(uint32_t mask) {
  vexa_debug_mask = mask;
  return 0;
}

extern "C" int32_t vexa_idle_mode_update(void) { return 0; }

extern "C" int32_t vexa_raw_data_signed_to_unsigned(int16_t *samples) {
  if (samples == nullptr) return -1;
  // Flipping the top bit moves the signed range onto the unsigned one in order: -32768 becomes 0,
  // 0 becomes 0x8000 and 32767 becomes 0xFFFF. A second call restores the input. The buffer must
  // hold 600 samples.
  for (uint32_t k = 0; k < 600; ++k) samples[k] = (int16_t)((uint16_t)samples[k] ^ 0x8000u);
  return 0;
}

// Reverses the row order in place; bytes within a row keep their order. The buffer must hold 30 *
// 40 = 1200 bytes.
extern "C" int32_t vexa_raw_data_flip_vertical(uint8_t *rows) {
  if (rows == nullptr) return -1;
  constexpr uint32_t kRows = 30, kRowBytes = 40;
  uint8_t tmp[kRowBytes];
  // Half the rows suffice, since each step swaps a pair: row 0 with 29, and finally row 14 with
  // 15.
  for (uint32_t i = 0; i < kRows / 2; ++i) {
    uint8_t *a = rows + i * kRowBytes;
    uint8_t *b = rows + (kRows - 1 - i) * kRowBytes;
    memcpy(tmp, a, kRowBytes);
    memcpy(a, b, kRowBytes);
    memcpy(b, tmp, kRowBytes);
  }
  return 0;
}

extern "C" void DispatchCommand(void) {}
