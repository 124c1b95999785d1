// The main job as a user runs it: a recording made by the simulator's own recorder played
// through the stack, and recordings it must refuse.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sim_panel.h"
#include "sim_replay.h"
#include "sim_scenario.h"

namespace {

struct Outcome {
  int code = -1;
  std::string out;
};

// Its output, and its log lines too when asked (they would split the lines of a long output).
Outcome Touchsim(const std::vector<std::string> &args, bool with_log = false) {
  std::string cmd = "'" TOUCHSIM_PROGRAM "'";
  for (const auto &a : args) cmd += " '" + a + "'";
  cmd += with_log ? " 2>&1" : " 2>/dev/null";
  Outcome r;
  FILE *f = popen(cmd.c_str(), "r");
  if (!f) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
  int status = pclose(f);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class TouchsimReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/touchsim_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const std::string &f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string Save(const sim::Replay &r, const std::string &name) {
    const std::string path = dir_ + "/" + name;
    std::string err;
    EXPECT_TRUE(r.save(path, &err)) << err;
    files_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

// The pinch as the simulator records it: every printed frame's strongest node is one of the
// recording's true contacts, and the maps show the panel's noise around them.
TEST_F(TouchsimReplay, PlaysARecordingOfTheSimulatorsOwnRecorder) {
  sim::Scenario s;
  ASSERT_TRUE(sim::builtin_scenario("pinch", &s));
  const sim::Replay rec = sim::record_replay(sim::Panel(s), 0, 8333, 108);
  const std::string path = Save(rec, "pinch.tsrp");
  const Outcome r = Touchsim({"--replay", path, "--every", "5"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("touchsim: recording " + path + " (108 frames 8333 us apart, with true contacts, 900 ms), real panel"),
            std::string::npos)
      << r.out;
  std::istringstream in(r.out);
  std::string line;
  int touched = 0, maps = 0, negatives = 0;
  while (std::getline(in, line)) {
    int frame, no, row, col, delta, tr[2], tc[2];
    double ms;
    char type[16], flags[32];
    unsigned f;
    const int n = std::sscanf(line.c_str(), " %d %d %lf %15s 0x%x %31s (%d, %d) %d (%d, %d) (%d, %d)", &frame, &no, &ms,
                              type, &f, flags, &row, &col, &delta, &tr[0], &tc[0], &tr[1], &tc[1]);
    if (n >= 11) {
      ++touched;
      bool near = false;
      for (int k = 0; k < (n - 9) / 2; ++k) near = near || (std::abs(row - tr[k]) <= 1 && std::abs(col - tc[k]) <= 1);
      EXPECT_TRUE(near) << line;
      EXPECT_GT(delta, 400) << line;
    }
    if (line.find("   row ") == 0) {
      ++maps;
      if (line.find(" -") != std::string::npos) ++negatives;
    }
  }
  EXPECT_GT(touched, 10);
  EXPECT_EQ(maps, 5 * touched);
  EXPECT_GT(negatives, maps / 2);  // the undershoot and the noise are there to see
  EXPECT_NE(r.out.find("summary: 108 frames"), std::string::npos) << r.out;
}

TEST_F(TouchsimReplay, RefusesWhatItCannotPlay) {
  sim::Replay narrow;
  narrow.rows = 20;
  narrow.cols = 40;
  narrow.frames.resize(3);
  for (auto &f : narrow.frames) f.delta.assign(20 * 40, 0);
  const std::string bad = dir_ + "/bad.tsrp";
  FILE *f = std::fopen(bad.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not a recording at all", f);
  std::fclose(f);
  files_.push_back(bad);
  struct Case {
    std::string file, message;
  } cases[] = {
      {Save(narrow, "narrow.tsrp"), "it was recorded on 20 x 40 lines, the panel has 21 x 40"},
      {bad, "not a delta recording"},
      {dir_ + "/missing.tsrp", "cannot open"},
  };
  for (const Case &c : cases) {
    const Outcome r = Touchsim({"--replay", c.file}, true);
    EXPECT_EQ(r.code, 2) << c.file;
    EXPECT_NE(r.out.find("touchsim: cannot play " + c.file + ": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("summary"), std::string::npos) << r.out;
  }
}

}  // namespace
