/* The classifier engine's entry points over arbitrary coordinate buffers and stored model
 * buffers (both come from the client). The first byte picks the operation; the rest are
 * little-endian 16-bit words (or, to restore, the model buffer's bytes). Nothing may read or
 * write outside the buffers handed over. */
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "CustomGestureEngine.h"
#include "HmmTrainer.h"
#include "fixedclass_shapes.h"

namespace {

TrainedModelType g_model;

std::vector<int> words(const uint8_t *data, size_t size) {
  std::vector<int> w;
  for (size_t i = 0; i + 1 < size; i += 2) w.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 12000) return 0;
  Manager::instance().SetModelPtr(&g_model);
  FixSetPublicCriteriaParams fixed = fixedclass::DefaultFixedCriteria();
  CustomSetPublicCriteriaParams custom = fixedclass::DefaultCustomCriteria();
  bool mask[14];
  for (int i = 0; i < 14; ++i) mask[i] = (data[0] >> (i % 8)) & 1;
  const int op = data[0] % 3;
  ++data;
  --size;
  if (op == 2) {
    /* A stored buffer handed back, then one recognition over what follows it. */
    std::memset(&g_model, 0, sizeof g_model);
    const size_t take = size < sizeof g_model ? size : sizeof g_model;
    std::memcpy(&g_model, data, take);
    data += take;
    size -= take;
  }
  std::vector<int> w = words(data, size);
  const int n = static_cast<int>(w.size());
  if (op == 1) {
    /* Training reads at most 2,000 words, plus the rest of a sample cut there. */
    int count = n;
    HMM_SeedRandom(static_cast<uint32_t>(n));
    const int gesture = n > 0 ? (w[0] & 7) : 1;
    CGETrainACustomGesture(w.data(), count, gesture, fixed, custom, mask);
    if (g_model.defined[0] && g_model.defined[1] && g_model.defined[2] && g_model.defined[3] && g_model.defined[4])
      Manager::instance().ResetAllModels(false);
  } else {
    /* Recognition needs 400 words of room once n reaches 396. */
    if (w.size() < 400) w.resize(400, 0);
    CGEEvaluateSingleInput(w.data(), n, fixed, custom, mask);
  }
  return 0;
}
