/* The finger-count network: the input window, a tiny network against an independent
 * double-precision computation, the softmax edges, and networks that do not fit. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vexa_mlp.h"

namespace {

// The parentheses after the type value-initialise the struct, so in a plain struct the counts,
// weights and offset start at zero. The tests rely on this and fill in only the fields they need.
std::unique_ptr<vexa_cfg_mlp> empty_group() {
  std::unique_ptr<vexa_cfg_mlp> g(new vexa_cfg_mlp());
  return g;
}

// The 12 values are row-major, so block[4] = 2 opens the second row and must land at out[20], one
// full row of 20 further on. The squares sum to 96, so the first entry 3 becomes 3 / sqrt(96),
// about 0.306.
TEST(Network, TheWindowFillsTheTopLeftAtUnitNorm) {
  const int32_t block[3 * 4] = {3, 0, -4, 1, 2, 2, 0, 5, 1, 0, 0, 6};
  std::vector<double> out(400, 0.0);
  preproc_ZeroPadNorm(block, 3, 4, 0, 20, out.data());
  double sum = 0;
  for (int32_t v : block) sum += (double)v * v;
  const double norm = std::sqrt(sum);
  for (int r = 0; r < 20; ++r) {
    for (int c = 0; c < 20; ++c) {
      const double want = r < 3 && c < 4 ? block[r * 4 + c] / norm : 0.0;
      EXPECT_DOUBLE_EQ(out[(size_t)(r * 20 + c)], want) << r << "," << c;
    }
  }
  /* An all-zero window is not scaled: it stays 0, nothing becomes NaN. */
  const int32_t zeros[4] = {0, 0, 0, 0};
  std::vector<double> z(400, 0.0);
  preproc_ZeroPadNorm(zeros, 2, 2, 0, 20, z.data());
  for (double v : z) EXPECT_EQ(v, 0.0);
}

/* Re-mapping, tanh layer and softmax of the network, written out in double. */
std::vector<double> reference(std::vector<double> x, const vexa_cfg_mlp &g) {
  for (int i = 0; i < g.numRemap; ++i) {
    x[(size_t)i] = x[(size_t)(g.remapIndex[i] - 1)] * g.remapScale[i] + g.remapOffset;
  }
  std::vector<double> hidden(g.numHidden);
  for (int h = 0; h < g.numHidden; ++h) {
    double z = g.hiddenBias[h];
    // Weights are stored one row per hidden unit, numInputs values to a row; the output weights
    // follow the same pattern with numHidden.
    for (int i = 0; i < g.numInputs; ++i) z += (double)g.hiddenWeights[h * g.numInputs + i] * x[(size_t)i];
    hidden[(size_t)h] = std::tanh(z);
  }
  std::vector<double> s(g.numOutputs);
  double total = 0;
  for (int o = 0; o < g.numOutputs; ++o) {
    double v = g.outputBias[o];
    for (int h = 0; h < g.numHidden; ++h) v += (double)g.outputWeights[o * g.numHidden + h] * hidden[(size_t)h];
    s[(size_t)o] = std::exp(v);
    total += s[(size_t)o];
  }
  for (double &v : s) v /= total;
  s.resize(4, 0.0);
  return s;
}

TEST(Network, ATinyNetworkMatchesADoublePrecisionComputation) {
  auto g = empty_group();
  g->numInputs = 6;
  g->numHidden = 3;
  g->numOutputs = 4;
  /* Entries 1 and 2 read values re-mapped just before them; entry 3 reads past the inputs
   * that are re-mapped, in the second window row. */
  g->numRemap = 5;
  // Index 22 is x[21], row 1 and column 1 of the 20-wide window, where the 33 of the block lies.
  // The last entry reads x[3], which the entry before it has just written.
  const uint16_t index[5] = {3, 1, 2, 22, 4};
  const float scale[5] = {1.5f, -0.75f, 2.0f, 0.5f, 1.25f};
  for (int i = 0; i < 5; ++i) {
    g->remapIndex[i] = index[i];
    g->remapScale[i] = scale[i];
  }
  g->remapOffset = 0.125f;
  const float w1[18] = {0.3f, -0.2f, 0.5f, 0.1f, -0.4f, 0.25f, -0.6f, 0.15f, 0.05f,
                        0.35f, 0.2f,  -0.1f, 0.45f, 0.3f,  -0.25f, -0.15f, 0.6f, 0.1f};
  const float b1[3] = {0.05f, -0.1f, 0.2f};
  const float w2[12] = {0.8f, -0.5f, 0.3f, -0.4f, 0.9f, 0.2f, 0.1f, -0.7f, 0.6f, 0.5f, 0.4f, -0.3f};
  const float b2[4] = {0.1f, -0.2f, 0.05f, 0.0f};
  std::copy(w1, w1 + 18, g->hiddenWeights);
  std::copy(b1, b1 + 3, g->hiddenBias);
  std::copy(w2, w2 + 12, g->outputWeights);
  std::copy(b2, b2 + 4, g->outputBias);

  const int32_t block[2 * 3] = {12, 40, 25, 7, 33, 18};
  std::vector<double> x(400, 0.0);
  preproc_ZeroPadNorm(block, 2, 3, 0, 20, x.data());
  // Computed before the forward pass, while x still holds the plain window.
  const std::vector<double> want = reference(x, *g);

  TrainedMLP net;
  LoadTrainedMLP(&net, g.get());
  EXPECT_EQ(net.layerFlag, 1);
  EXPECT_EQ(vexa_mlp_check(&net), 1);
  // No probability can be -1, so an output that was never written shows up.
  double out[4] = {-1, -1, -1, -1};
  MLP_ForwardPass(x.data(), &net, out);
  double sum = 0;
  for (int o = 0; o < 4; ++o) {
    EXPECT_NEAR(out[o], want[(size_t)o], 1e-6) << o;
    EXPECT_GT(out[o], 0.05) << o;  // a case that tells the classes apart, not a corner
    sum += out[o];
  }
  // Tighter than the single values: dividing by the total brings the sum to 1 whatever float
  // rounding the scores carry.
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(Network, SoftmaxEdges) {
  auto g = empty_group();
  g->numHidden = 0;  // the outputs are the biases
  TrainedMLP net;
  double x[400] = {0};
  double out[4];
  struct Case {
    const char *what;
    uint16_t outputs;
    float bias[4];
    // Expected values by hand: exp of 0, log 3 and 0 gives 1, 3, 1, so 0.2, 0.6, 0.2, and the bias
    // 9 beyond the third output must not count. Shifted by -99999, the low scores become -1 and
    // -3, about 0.881 and 0.119. The last case starts at -801, whose exp underflows to 0 in
    // double.
    double want[4];
  } cases[] = {
      /* Three outputs: the fourth stays 0. */
      {"three outputs", 3, {0.0f, std::log(3.0f), 0.0f, 9.0f}, {0.2, 0.6, 0.2, 0.0}},
      /* Scores near -100000 lie within reach of the -99999 start: still a softmax. */
      {"low scores", 2, {-100000.0f, -100002.0f, 0, 0},
       {1 / (1 + std::exp(-2.0)), std::exp(-2.0) / (1 + std::exp(-2.0)), 0, 0}},
      /* Scores far below -99999 are shifted by it and vanish: no probability at all. */
      {"scores far below -99999", 4, {-100800.0f, -100801.0f, -100802.0f, -100803.0f}, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    g->numOutputs = c.outputs;
    std::copy(c.bias, c.bias + 4, g->outputBias);
    LoadTrainedMLP(&net, g.get());
    // Reset each round, or results of the previous case could pass for this one.
    for (double &v : out) v = -1;
    MLP_ForwardPass(x, &net, out);
    for (int o = 0; o < 4; ++o) EXPECT_NEAR(out[o], c.want[o], 1e-6) << c.what << " " << o;
  }
}

TEST(Network, NetworksThatDoNotFitAreRefusedAndLeaveNoOutput) {
  struct Case {
    const char *what;
    void (*edit)(vexa_cfg_mlp &);
    int32_t ok;
  } cases[] = {
      {"largest network", [](vexa_cfg_mlp &) {}, 1},
      {"401 inputs", [](vexa_cfg_mlp &g) { g.numInputs = 401; }, 0},
      {"401 re-mapping entries", [](vexa_cfg_mlp &g) { g.numRemap = 401; }, 0},
      {"101 hidden units", [](vexa_cfg_mlp &g) { g.numHidden = 101; }, 0},
      {"no output", [](vexa_cfg_mlp &g) { g.numOutputs = 0; }, 0},
      {"5 outputs", [](vexa_cfg_mlp &g) { g.numOutputs = 5; }, 0},
      {"re-mapping index 0", [](vexa_cfg_mlp &g) { g.remapIndex[399] = 0; }, 0},
      {"re-mapping index 401", [](vexa_cfg_mlp &g) { g.remapIndex[7] = 401; }, 0},
  };
  // Each case starts from the largest network that fits and changes at most one field, so a
  // refusal can only come from that field.
  for (const Case &c : cases) {
    auto g = empty_group();
    g->numInputs = 400;
    g->numRemap = 400;
    g->numHidden = 100;
    g->numOutputs = 4;
    for (int i = 0; i < 400; ++i) {
      // Indices run from 400 down to 1, so both ends of the valid range are used.
      g->remapIndex[i] = (uint16_t)(400 - i);
      g->remapScale[i] = 1.0f;
    }
    c.edit(*g);
    TrainedMLP net;
    LoadTrainedMLP(&net, g.get());
    EXPECT_EQ(vexa_mlp_check(&net), c.ok) << c.what;
    std::vector<double> x(400, 0.5);
    double out[4] = {-1, -1, -1, -1};
    // Called for refused networks too: the pass itself has to turn them down and set the outputs
    // to 0. With weights and biases left at zero, the accepted network gives 0.25 four times.
    MLP_ForwardPass(x.data(), &net, out);
    double sum = 0;
    for (double v : out) sum += v;
    EXPECT_NEAR(sum, c.ok ? 1.0 : 0.0, 1e-12) << c.what;
    if (!c.ok) {
      for (double v : x) ASSERT_EQ(v, 0.5) << c.what;  // the input is not re-mapped either
    }
  }
}

// Only the first and last values differ from zero, which pins down the order and the count of 400.
// Both are exact in binary, so the six decimals are certain.
TEST(Network, RawValuesAreWrittenAsOneLine) {
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::vector<double> v(400, 0.0);
  v[0] = 1.5;
  v[399] = -2.25;
  WriteRawIntoFile(f, v.data());
  // A stream needs repositioning between writing and reading; this also returns to the start.
  std::rewind(f);
  std::string text;
  // ch is an int so that EOF stays distinct from every byte value.
  for (int ch; (ch = std::fgetc(f)) != EOF;) text.push_back((char)ch);
  std::fclose(f);
  std::string want = "1.500000 ";
  for (int i = 1; i < 399; ++i) want += "0.000000 ";
  want += "-2.250000 \n";
  EXPECT_EQ(text, want);
}

}  // namespace
