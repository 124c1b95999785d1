/* Visualisation packet: header {0xA300, size}, at most two stage records, and a terminator when
 * fewer than two were written. Little-endian words. */
#include <string.h>

#include "vexa_context.h"
#include "vexa_visualization.h"

namespace {

// Writing byte by byte fixes the byte order whatever the host, and lets p be unaligned.
void put_u32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

void put_i16(uint8_t *p, int16_t v) {
  const uint16_t u = (uint16_t)v;
  p[0] = (uint8_t)u;
  p[1] = (uint8_t)(u >> 8);
}

uint32_t nodes_of(const vexa_context *c) {
  return (uint32_t)(c->configuration.geometry.rows * c->configuration.geometry.cols);
}

// Baseline data also covers the extra lines, so its record can be longer than a node record.
uint32_t baseline_samples_of(const vexa_context *c) {
  const vexa_cfg_geometry &g = c->configuration.geometry;
  return (uint32_t)((g.rows + g.extraLines) * g.cols);
}

/* The record's 12-byte header plus the samples, up to a multiple of 4. */
uint32_t record_length(uint32_t n) { return (15u + 2u * n) & ~3u; }

/* Checks common to every stage writer; on success *out is where the record goes. */
int32_t open_record(vexa_visualization_state *v, uint32_t stage, uint32_t n, uint8_t **out) {
  // A refused record writes nothing and leaves the write position alone, so the caller can carry
  // on with the next stage.
  if ((v->mask & stage) == 0 || v->packet == nullptr || v->records >= VEXA_VIZ_MAX_RECORDS) {
    return -1;
  }
  const uint32_t length = record_length(n);
  const uint32_t used = (uint32_t)(v->write - v->packet);
  /* A record that would run past the packet (a second baseline-sized one) is refused. */
  if (used + length > v->size) return -1;
  // The second word is the padded record length, the third the unpadded sample bytes plus 4. For n
  // = 5 they are 24 and 14.
  put_u32(v->write, stage);
  put_u32(v->write + 4, length);
  put_u32(v->write + 8, 2u * n + 4u);
  *out = v->write + VEXA_VIZ_RECORD_HEADER_BYTES;
  // The position moves on before the samples are stored, so the caller must fill all n samples at
  // *out. Padding bytes are not written.
  v->write += length;
  v->records += 1;
  return 0;
}

}  // namespace

// Has to run before preprocess can open a packet, since it sets both the size and the enabled flag
// that preprocess relies on.
extern "C" int32_t vexa_visualization_module_get_packet_size(vexa_context *context) {
  if (context == nullptr) return -1;
  vexa_visualization_state *v = &context->visualization;
  // Room for the packet header, one node record and one baseline record. The 23 is the 15 of
  // record_length plus the 8 header bytes: 5 nodes and 6 baseline samples give 4 * (6 + 8) = 56,
  // which is 8 + 24 + 24.
  v->size = 4u * (((15u + 2u * nodes_of(context)) >> 2) +
                  ((23u + 2u * baseline_samples_of(context)) >> 2));
  v->enabled = 1;
  return (int32_t)v->size;
}

extern "C" int32_t vexa_visualization_module_set_mask(vexa_context *context, uint32_t mask) {
  if (context == nullptr) return -1;
  context->visualization.mask = mask;
  context->visualization.maskSet = 1;
  return 0;
}

// Starts a frame by dropping the buffers of the previous one. With null buffers the later stage
// calls are refused and postprocess writes nothing. The buffers are kept by pointer, so they must
// stay valid until postprocess.
extern "C" int32_t vexa_visualization_module_preprocess(vexa_context *context,
                                                        vexa_visualization *buffers) {
  if (context == nullptr) return -1;
  vexa_visualization_state *v = &context->visualization;
  v->records = 0;
  v->packet = nullptr;
  v->write = nullptr;
  v->deltaFrame = nullptr;
  if (buffers == nullptr) return 0;
  if (buffers->deltaFrame != nullptr) {
    v->deltaFrame = buffers->deltaFrame;
    // The client reads zeros if no delta frame is set during this frame.
    memset(v->deltaFrame, 0, nodes_of(context) * sizeof(int16_t));
  }
  if (buffers->packet != nullptr && v->enabled) {
    v->packet = buffers->packet;
    put_u32(v->packet, VEXA_VIZ_PACKET_ID);
    put_u32(v->packet + 4, v->size);
    v->write = v->packet + VEXA_VIZ_HEADER_BYTES;
  }
  return 0;
}

extern "C" int32_t vexa_visualization_module_set_delta_frame(vexa_context *context,
                                                             const int16_t *delta) {
  if (context == nullptr || delta == nullptr) return -1;
  if (context->visualization.deltaFrame != nullptr) {
    memcpy(context->visualization.deltaFrame, delta, nodes_of(context) * sizeof(int16_t));
  }
  return 0;
}

// Returns -2 for a null context, 1 for null samples, -1 when open_record refuses the stage and 0
// once written.
extern "C" int32_t vexa_visualization_module_set_visualization_stage(vexa_context *context,
                                                                     const int16_t *samples,
                                                                     uint32_t stage) {
  if (context == nullptr) return -2;
  if (samples == nullptr) return 1;
  const bool halved = stage == VEXA_STAGE_BASELINE;
  const uint32_t n = halved ? baseline_samples_of(context) : nodes_of(context);
  uint8_t *out = nullptr;
  if (open_record(&context->visualization, stage, n, &out) != 0) return -1;
  for (uint32_t k = 0; k < n; ++k) {
    // The shift rounds down, so a baseline sample of 1001 becomes 500 and -3 becomes -2.
    put_i16(out + 2u * k, halved ? (int16_t)(samples[k] >> 1) : samples[k]);
  }
  return 0;
}

// Same record and return codes as the baseline case above, but from 32-bit input. Halved values
// are clamped to 16 bits because a plain cast would wrap: 70000 halves to 35000 and is stored as
// 32767.
extern "C" int32_t vexa_visualization_module_set_baseline_stage(vexa_context *context,
                                                                const int32_t *doubledBaseline) {
  if (context == nullptr) return -2;
  if (doubledBaseline == nullptr) return 1;
  const uint32_t n = baseline_samples_of(context);
  uint8_t *out = nullptr;
  if (open_record(&context->visualization, VEXA_STAGE_BASELINE, n, &out) != 0) return -1;
  for (uint32_t k = 0; k < n; ++k) {
    int32_t v = doubledBaseline[k] >> 1;
    v = v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v);
    put_i16(out + 2u * k, (int16_t)v);
  }
  return 0;
}

extern "C" int32_t vexa_visualization_module_postprocess(vexa_context *context) {
  if (context == nullptr) return -1;
  vexa_visualization_state *v = &context->visualization;
  if (v->packet != nullptr && v->records < VEXA_VIZ_MAX_RECORDS) {
    put_u32(v->write, VEXA_VIZ_TERMINATOR);
    // The terminator's length covers everything from its own first byte to the end of the packet.
    // In a 56-byte packet with no records it is 48.
    put_u32(v->write + 4, (uint32_t)((v->packet + v->size) - v->write));
  }
  return 0;
}
