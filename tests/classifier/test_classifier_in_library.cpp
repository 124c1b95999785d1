/* The classifier inside the library: set up from the configuration at creation and run by
 * detection on every frame. (The default configuration's trained model is tested with its
 * trainer, on the simulated panel.) */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "detection_images.h"
#include "library_setup.h"
#include "vexa_context.h"

namespace {

using detection_test::kPanelCols;
using detection_test::kPanelRows;

/* The default configuration with neither classifier. */
std::unique_ptr<vexa_config> config_without_classifier() {
  std::unique_ptr<vexa_config> config = detection_test::default_library_config();
  if (config != nullptr) {
    std::memset(&config->gmm, 0, sizeof config->gmm);
    config->mlp.enable = 0;
  }
  return config;
}

TEST(ClassifierInTheLibrary, TheConfigurationChoosesTheClassifier) {
  const double e3 = std::exp(3.0), net = 3 + e3;
  struct Case {
    const char *what;
    void (*edit)(vexa_config &);
    std::vector<float> row;  // of the two-finger blob; -3 everywhere: not classified
  } cases[] = {
      {"no classifier", [](vexa_config &) {}, {-3, -3, -3, -3}},
      {"mixtures",
       [](vexa_config &c) {
         vexa_cfg_gmm &g = c.gmm;
         g.enable = 1;
         g.gridSide = 2;
         for (uint8_t &k : g.components) k = 1;
         g.maxBlobs = 20;
         g.maxOneFingerHeight = g.maxOneFingerWidth = 255;
         g.const1[0] = g.const3[0] = g.const4[0] = 20;  // two fingers by far
       },
       {0, 1, 0, 0}},
      {"network",
       [](vexa_config &c) {
         vexa_cfg_mlp &m = c.mlp;
         c.gmm.maxBlobs = 20;  // shared by both classifiers
         m.enable = 1;
         m.numOutputs = 4;
         m.outputBias[1] = 3.0f;
       },
       {(float)(1 / net), (float)(e3 / net), (float)(1 / net), (float)(1 / net)}},
  };
  for (bool reconfigure : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(reconfigure ? "given by a reconfiguration" : "given at creation");
      std::unique_ptr<vexa_config> config = config_without_classifier();
      ASSERT_NE(config, nullptr);
      c.edit(*config);
      vexa_context *ctx = nullptr;
      if (reconfigure) {
        /* Created without a classifier, then given the model: it must be set up anew. */
        std::unique_ptr<vexa_config> plain = config_without_classifier();
        ASSERT_EQ(vexa_init(plain.get(), &ctx), 0);
        ASSERT_EQ(vexa_set_config(ctx, config.get()), 0);
      } else {
        ASSERT_EQ(vexa_init(config.get(), &ctx), 0);
      }
      std::vector<int16_t> samples(detection_test::kPanelSamples, 0);
      std::unique_ptr<vexa_output_area> area(new vexa_output_area());
      vexa_frame_input in = detection_test::mutual_frame_input(samples.data());
      auto frame = [&]() {
        in.timestamp += 8333;
        in.frameId += 1;
        ASSERT_EQ(vexa_process_frame(ctx, &in, &area->output, nullptr), 0);
      };
      frame();  // the baseline
      float *row = vexa_gmm_likelihoods();
      std::fill(row, row + 4, -3.0f);
      /* Two fingers close enough to be one blob at the first level. */
      detection_test::Image img(kPanelCols, kPanelRows);
      img.add_finger(18, 10, 1500, 1.2);
      img.add_finger(22, 10, 1500, 1.2);
      for (size_t i = 0; i < img.q4.size(); ++i) samples[i] = (int16_t)(img.q4[i] / 16);
      frame();
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(row[k], c.row[(size_t)k], 1e-6) << k;
      EXPECT_EQ(vexa_destroy(ctx, 0), 0);
    }
  }
}

}  // namespace
