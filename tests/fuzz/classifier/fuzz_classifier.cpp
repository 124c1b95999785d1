/* The finger-count classifier over arbitrary models and blobs: whatever the configuration
 * holds (grid side, component counts, network dimensions and re-mapping indices, also when
 * they change after the set-up) and whatever the blobs look like, it must stay inside its
 * buffers; the resampler must refuse any length outside 2..24. */
#include <stdint.h>
#include <string.h>

#include <memory>

#include "fuzz_reader.h"
#include "pym.h"
#include "vexa_ccomponent_mlev.h"
#include "vexa_gmm.h"
#include "vexa_resample.h"

namespace {

void fill_config(Reader &r, vexa_cfg_gmm &g, vexa_cfg_mlp &m) {
  g.enable = (uint8_t)r.take(1) & 1;
  g.gridSide = (uint8_t)r.take(1);
  for (uint8_t &k : g.components) k = (uint8_t)r.take(1);
  g.maxOneFingerHeight = (uint8_t)r.take(1);
  g.maxOneFingerWidth = (uint8_t)r.take(1);
  g.maxBlobs = (uint8_t)r.take(1);
  g.historyDistance = (uint8_t)r.take(1);
  g.historyMaxChange = (uint16_t)r.take(2);
  g.historyCountChange = (uint8_t)r.take(1);
  m.enable = (uint8_t)r.take(1) & 1;
  m.keepTracked = (uint8_t)r.take(1) & 1;
  m.numInputs = (uint16_t)r.take(2);
  m.numRemap = (uint16_t)r.take(2);
  m.numHidden = (uint16_t)r.take(2);
  m.numOutputs = (uint16_t)r.take(2);
  const uint16_t base = (uint16_t)r.take(2);
  for (int i = 0; i < 400; ++i) m.remapIndex[i] = (uint16_t)(1 + (base + 7 * i) % 400);
  m.remapIndex[r.take(2) % 400] = (uint16_t)r.take(2);
  m.remapScale[0] = 1.0f;
  /* A few model values from the input, the rest stays 0. */
  const int16_t seed = (int16_t)r.take(2);
  for (int k = 0; k < 51; ++k) {
    g.mean1[k] = g.mean2[k] = g.mean3[k] = g.mean4[k] = (int16_t)(seed * k);
    g.prec1[k] = g.prec2[k] = g.prec3[k] = g.prec4[k] = (uint16_t)(seed + 31 * k);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool quiet = false;
  if (!quiet) {
    pym_host_set_print_mask(0);
    quiet = true;
  }
  Reader r{data, size};
  std::unique_ptr<vexa_cfg_gmm> gmm(new vexa_cfg_gmm());
  std::unique_ptr<vexa_cfg_mlp> mlp(new vexa_cfg_mlp());
  fill_config(r, *gmm, *mlp);

  vexa_gmm_internal_obj obj;
  memset(&obj, 0, sizeof(obj));
  if (vexa_gmm_internal_obj_mem_alloc(&obj) != 0) return 0;
  vexa_gmm_cfg_setup(gmm.get(), &obj, mlp.get());
  /* The live configuration may differ from the one set up. */
  if (r.take(1) & 1) fill_config(r, *gmm, *mlp);

  int32_t classCount[24] = {0};
  vexa_mlev_state labels;
  memset(&labels, 0, sizeof(labels));
  labels.classCount = classCount;
  labels.levelCapacity = 24;
  const int32_t blobs = (int32_t)(r.take(1) % (VEXA_GMM_MAX_BLOBS + 1));
  for (int32_t i = 0; i < blobs; ++i) {
    uint32_t h = 1 + (uint32_t)(r.take(1) % VEXA_GMM_MAX_BOX);
    uint32_t w = 1 + (uint32_t)(r.take(1) % (VEXA_GMM_MAX_BOX / h));
    obj.heights[i] = h;
    obj.widths[i] = w;
    obj.topRows[i] = (uint32_t)r.take(1);
    obj.leftCols[i] = (uint32_t)r.take(1);
    for (uint32_t k = 0; k < h * w; ++k) obj.values[i][k] = (int32_t)(int16_t)r.take(2) * 16;
  }
  vexa_gmm_history_entry area[VEXA_GMM_MAX_BLOBS];
  memset(area, 0, sizeof(area));
  float likelihoods[VEXA_GMM_MAX_BLOBS * VEXA_GMM_CLASSES];
  const int frames = 1 + (int)(r.take(1) % 40);
  classCount[0] = blobs;
  if (vexa_bGMM_RTEnable) {
    for (int f = 0; f < frames; ++f) {
      obj.scoredCount = 0;
      vexa_gmm_pick_hyp(&labels, &obj, 0, area, 320, likelihoods, mlp.get());
    }
  }
  vexa_gmm_internal_obj_mem_free(&obj);

  /* Any lengths: exact-size buffers, so a write past a refused length shows. */
  const int32_t n = (int32_t)(int8_t)r.take(1), m = (int32_t)(int8_t)r.take(1);
  float in[24] = {0}, out[24], re[24] = {0}, im[24] = {0};
  vexa_resample_1d(in, n, out, m);
  vexa_resample_DFT((int32_t)(r.take(1) & 1) ? 1 : -1, n, re, im);
  int32_t image[24 * 24] = {0};
  float grid[24 * 24];
  vexa_resample_2d(image, n, m, grid, (int32_t)(int8_t)r.take(1), (int32_t)(int8_t)r.take(1));
  return 0;
}
