/* The finger-count model trainer. */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fingercount_data.h"
#include "fingercount_model.h"
#include "library_setup.h"

namespace {

std::string read_file(const char *path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/* The lines between the markers, markers included. */
std::string model_block(const std::string &text) {
  const size_t b = text.find(fingercount::kBeginMarker), e = text.find(fingercount::kEndMarker);
  if (b == std::string::npos || e == std::string::npos || e < b) return "";
  const size_t from = text.rfind('\n', b) + 1, to = text.find('\n', e) + 1;
  return text.substr(from, to - from);
}

class Trainer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = detection_test::default_library_config().release();
    ASSERT_NE(base_, nullptr);
    model_ = new fingercount::Model(fingercount::fit(fingercount::generate({}, *base_), {}));
  }
  static void TearDownTestSuite() {
    delete model_;
    delete base_;
  }
  static vexa_config *base_;
  static fingercount::Model *model_;
};
vexa_config *Trainer::base_ = nullptr;
fingercount::Model *Trainer::model_ = nullptr;

/* Training is seeded through and through: its default run writes, to the byte, the model
 * the default configuration carries. */
TEST_F(Trainer, TheDefaultConfigurationCarriesTheDefaultTrainingRun) {
  ASSERT_FALSE(fingercount::empty(*model_));
  const std::string block = model_block(read_file(DEFAULT_CONFIG_TEXT));
  ASSERT_FALSE(block.empty()) << "no model lines in " << DEFAULT_CONFIG_TEXT;
  EXPECT_EQ(fingercount::config_lines(*model_), block)
      << "run fingercount_train --update config/default_config.txt";
}

/* On blobs of other seeds: merged fingers are rarely taken for one, and one finger or a palm
 * with several maxima is hardly ever split. */
TEST_F(Trainer, HeldOutMergedFingersAreToldFromOneFinger) {
  fingercount::DataOptions held;
  held.seed = 1234567;
  for (int &e : held.episodes) e = 30;
  vexa_cfg_gmm gmm;
  fingercount::apply(*model_, &gmm);
  int total[4] = {}, asOne[4] = {};
  for (const fingercount::Blob &b : fingercount::generate(held, *base_)) {
    if (!b.scored) continue;
    const int picked = fingercount::classify(b, gmm);
    ASSERT_GE(picked, 0);
    ++total[b.fingers - 1];
    asOne[b.fingers - 1] += picked == 0;
  }
  for (int f = 0; f < 4; ++f) ASSERT_GT(total[f], 50) << f + 1 << " fingers";
  EXPECT_GT(asOne[0], total[0] * 97 / 100);
  for (int f = 1; f < 4; ++f) EXPECT_LT(asOne[f], total[f] * 20 / 100) << f + 1 << " fingers";
}

TEST(TrainerOutput, TheModelLinesReplaceOnlyWhatLiesBetweenTheMarkers) {
  const std::string begin = std::string("  ") + fingercount::kBeginMarker + "\n";
  const std::string end = std::string("  ") + fingercount::kEndMarker + "\n";
  const std::string block = "NEW\n";
  struct Case {
    const char *what;
    std::string text;
    bool ok;
    std::string out;
  } cases[] = {
      {"both markers", "a\n" + begin + "old\nold\n" + end + "b\n", true, "a\nNEW\nb\n"},
      {"no end marker", "a\n" + begin + "old\n", false, ""},
      {"no begin marker", "a\nold\n" + end, false, ""},
      {"markers reversed", end + "old\n" + begin, false, ""},
      {"at the very start and end", begin + end, true, "NEW\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "untouched";
    EXPECT_EQ(fingercount::replace_block(c.text, block, &out), c.ok);
    EXPECT_EQ(out, c.ok ? c.out : "untouched");
  }
}

/* Two fingers held 16 mm apart are one blob at the lowest labelling level: without a
 * classifier the library reports one touch for them; the default configuration's model takes
 * the blob for two fingers and the library reports both. Single fingers, a fingertip or a flat
 * one, stay one touch. */
TEST_F(Trainer, TheDefaultModelSplitsTwoMergedFingers) {
  std::unique_ptr<vexa_config> off(new vexa_config(*base_));
  off->gmm.enable = 0;
  struct Case {
    const char *what;
    std::vector<fingercount::HeldContact> contacts;
    int withoutModel, withModel; /* touches reported */
  } cases[] = {
      {"two fingers 16 mm apart", {{80, 34, 8}, {80, 50, 8}}, 1, 2},
      {"a fingertip", {{80, 42, 7}}, 1, 1},
      {"a flat finger", {{80, 42, 15}}, 1, 1},
  };
  constexpr int kFrames = 20;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const sim::Scenario s = fingercount::held_contacts(c.contacts, 5, kFrames);
    for (const vexa_config *config : {(const vexa_config *)off.get(), (const vexa_config *)base_}) {
      const bool model = config == base_;
      SCOPED_TRACE(model ? "default model" : "no classifier");
      int blobs = 0, touches = 0, frames = 0;
      ASSERT_TRUE(fingercount::play(s, *config, kFrames, [&](int f, const vexa_context &ctx,
                                                            const vexa_frame_output &out,
                                                            const std::vector<sim::TrueContact> &) {
        if (f == 0) return; /* the touch-down frame reports nothing yet */
        ++frames;
        blobs += ctx.labelling.classCount[ctx.labelling.firstLevel] == 1;
        touches += out.numFrames > 0 && out.frames[out.numFrames - 1].numTouch == (model ? c.withModel : c.withoutModel);
      }));
      EXPECT_EQ(blobs, frames) << "one blob at the lowest level in every frame";
      EXPECT_EQ(touches, frames);
    }
  }
}

}  // namespace
