/* Palpa's interface: the context block, its layout and lifecycle, the baseline transfers and
 * the per-frame driver. */
#include <string.h>

#include "MMOSAL.h"
#include "palpa_context.h"

namespace {

const int16_t kOk = 0;
const int16_t kFail = -1;
/* The largest sensor the 8-bit loop bounds of the blob stages can walk. */
const uint32_t kMaxLines = 255;

// Rounds up to the next multiple of 8 and leaves exact multiples alone: 13 + 7 = 20, masked to 16.
// Each buffer in the block therefore starts at a multiple of 8 from the block's start.
uint32_t align8(uint32_t n) { return (n + 7u) & ~7u; }

/* Byte offsets of the buffers inside the block. */
struct Layout {
  uint32_t baseline, delta, work, labels, output, total;
};

// Counts the extra rows too. The cast would turn a negative extraRows into a huge number, so plan
// refuses such a configuration before calling this.
uint32_t samples(const palpa_config *c) {
  return (static_cast<uint32_t>(c->rows) + static_cast<uint32_t>(c->extraRows)) * c->cols;
}

/* false for a dimension the detector cannot work with: the log names it. */
bool plan(const palpa_config *c, Layout *l) {
  bool ok = c->rows != 0 && c->cols != 0 && c->extraRows >= 0 && c->rows <= kMaxLines && c->cols <= kMaxLines;
  if (ok) {
    // The baseline and delta cover the extra rows (n samples), while the thresholded copy and the
    // labels cover only the sensor rows (m), because the blob search never looks further.
    const uint32_t n = samples(c);
    const uint32_t m = static_cast<uint32_t>(c->rows) * c->cols;
    uint32_t at = align8(sizeof(palpa_context));
    l->baseline = at;
    at += align8(2 * n);
    l->delta = at;
    at += align8(2 * n);
    l->work = at;
    at += align8(2 * m);
    l->labels = at;
    at += align8(m);
    l->output = at;
    at += sizeof(palpa_output);
    l->total = at;
    // The size must fit the 16-bit result of palpa_get_context_size. As baseline and delta alone
    // take 4n bytes, this also keeps n below 16384, so the later casts of sample counts to 16 bits
    // lose nothing.
    ok = at <= 0xFFFFu;
  }
  if (!ok) MM_LOG(MM_LOG_ERROR, "[Palpa] Invalid sensor dimension is used [%d x %d]", c->rows, c->cols);
  return ok;
}

palpa_context *context_of(palpa_handle handle) {
  if (!handle) MM_LOG(MM_LOG_ERROR, "[Palpa] No handle found!");
  return static_cast<palpa_context *>(handle);
}

bool buffer_given(const void *p) {
  if (!p) MM_LOG(MM_LOG_ERROR, "[Palpa] No buffer found!");
  return p != nullptr;
}

}  // namespace

extern "C" {

// Gives the bytes a caller must provide to place the context in its own memory, or 0 for a null or
// refused configuration.
uint16_t palpa_get_context_size(const palpa_config *config) {
  if (!config) {
    MM_LOG(MM_LOG_ERROR, "[Palpa] No configuration is found");
    return 0;
  }
  Layout l;
  return plan(config, &l) ? static_cast<uint16_t>(l.total) : 0;
}

int16_t palpa_init(palpa_handle *handle, const palpa_config *config) {
  if (!config) {
    MM_LOG(MM_LOG_ERROR, "[Palpa] Palpa configuration hasn't been properly sent");
    return kFail;
  }
  if (!handle) {
    MM_LOG(MM_LOG_ERROR, "[Palpa] No handle found!");
    return kFail;
  }
  Layout l;
  if (!plan(config, &l)) return kFail;
  // The handle is input as well as output. A non-null value is used as the block and must point to
  // at least palpa_get_context_size bytes; the caller must set it to null to have the block
  // allocated here.
  uint8_t *block = static_cast<uint8_t *>(*handle);
  if (block) {
    MM_LOG(MM_LOG_INFO, "[Palpa] Palpa handle was created from higher layer.");
  } else {
    MM_LOG(MM_LOG_INFO, "[Palpa] Creating Palpa handle.");
    MM_LOG(MM_LOG_INFO, "[Palpa] Creating Palpa handle. (%d)", static_cast<int>(l.total));
    block = static_cast<uint8_t *>(MM_MALLOC(l.total));
    if (!block) {
      MM_LOG(MM_LOG_ERROR, "[Palpa] Palpa handle cannot be created");
      return kFail;
    }
  }
  palpa_context *ctx = reinterpret_cast<palpa_context *>(block);
  // These pointers lead back into the same block, so a context copied byte for byte to another
  // address would still use the old buffers.
  ctx->baseline = reinterpret_cast<int16_t *>(block + l.baseline);
  ctx->delta = reinterpret_cast<int16_t *>(block + l.delta);
  ctx->work = reinterpret_cast<int16_t *>(block + l.work);
  ctx->labels = block + l.labels;
  ctx->output = reinterpret_cast<palpa_output *>(block + l.output);
  /* Every buffer starts defined: a frame before the first baseline hand-over sees baseline 0. */
  memset(block + l.baseline, 0, l.total - l.baseline);
  memcpy(&ctx->config, config, sizeof ctx->config);
  ctx->labelCount = 0;
  (void)palpa_init_internal(ctx);
  *handle = block;
  return kOk;
}

// The gates are set here and not in palpa_sFingerInfoUpdate_clear, because that function also runs
// on frames without fingers and must leave them in place.
int16_t palpa_init_internal(palpa_context *context) {
  if (!context) return kFail;
  palpa_finger_info *fi = &context->fingers;
  palpa_sFingerInfoUpdate_clear(fi);
  fi->gate = PALPA_TRACK_GATE;
  fi->gateHigh = PALPA_TRACK_GATE_HIGH;
  fi->widen1 = PALPA_TRACK_WIDEN1;
  fi->widen2 = PALPA_TRACK_WIDEN2;
  context->fingerCount = 0;
  context->prevFingerCount = 0;
  context->framesWithFingers = 0;
  context->framesWithoutFingers = 0;
  return kOk;
}

int16_t palpa_destroy(palpa_handle handle) {
  if (!context_of(handle)) return kFail;
  // The buffers lie inside the block, so this one call releases them with the context.
  MM_FREE(handle);
  return kOk;
}

int16_t palpa_process_frame(palpa_handle handle, const int16_t *frame, int16_t *baselineOut, int16_t *deltaOut,
                            uint8_t *outputOut) {
  palpa_context *ctx = context_of(handle);
  if (!ctx || !buffer_given(frame)) return kFail;
  const uint16_t n = static_cast<uint16_t>(samples(&ctx->config));
  palpa_image_subtract(ctx->delta, frame, ctx->baseline, n);
  if (deltaOut) memcpy(deltaOut, ctx->delta, 2u * n);
  palpa_detect(ctx, ctx->delta, ctx->output);
  if (outputOut) memcpy(outputOut, ctx->output, sizeof(palpa_output));
  // The baseline adapts only when no finger was reported, so a resting finger is not absorbed into
  // it. It is copied out after this step: baselineOut holds the baseline for the next frame,
  // whereas deltaOut was taken against the previous one.
  if (ctx->output->count == 0) baseline_update(ctx);
  if (baselineOut) memcpy(baselineOut, ctx->baseline, 2u * n);
  return kOk;
}

int16_t palpa_set_baseline(palpa_handle handle, const int16_t *source) {
  palpa_context *ctx = context_of(handle);
  if (!ctx || !buffer_given(source)) return kFail;
  memcpy(ctx->baseline, source, 2u * samples(&ctx->config));
  return kOk;
}

int16_t palpa_get_baseline(palpa_handle handle, int16_t *destination) {
  palpa_context *ctx = context_of(handle);
  if (!ctx || !buffer_given(destination)) return kFail;
  memcpy(destination, ctx->baseline, 2u * samples(&ctx->config));
  return kOk;
}

// Size in bytes of one full sample buffer, as used for the baseline and delta, not of
// palpa_output: 10 rows, 2 extra rows and 8 columns give 192. The error value 0xFFFF is odd, so it
// cannot be mistaken for a real size.
uint16_t palpa_get_output_buffer_size(palpa_handle handle) {
  palpa_context *ctx = context_of(handle);
  if (!ctx) return 0xFFFFu;
  return static_cast<uint16_t>(2u * samples(&ctx->config));
}

int16_t palpa_get_version(uint32_t *major, uint32_t *minor, uint32_t *patch) {
  if (major) *major = PALPA_VERSION_MAJOR;
  if (minor) *minor = PALPA_VERSION_MINOR;
  if (patch) *patch = PALPA_VERSION_PATCH;
  return kOk;
}

}  // extern "C"
