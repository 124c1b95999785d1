// The main job as a user runs it: a client of the stack printing the touch events of the
// simulated panel (text and JSON Lines) and scoring them against the panel's true contacts;
// and, with --hal, a recording made by the simulator's own recorder played through the AFE
// HAL, and recordings it must refuse.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim_panel.h"
#include "sim_replay.h"
#include "sim_scenario.h"

namespace {

// The code stays -1 when the shell cannot be started or the program does not exit normally, so a
// crash never passes for one of the expected codes 0, 1 or 2.
struct Outcome {
  int code = -1;
  std::string out;
};

// Its output, and its log lines too when asked (they would split the lines of a long output).
Outcome Touchsim(const std::vector<std::string> &args, bool with_log = false) {
  // Single quotes keep the shell from splitting or expanding the path and the arguments, so no
  // argument may contain a single quote itself.
  std::string cmd = "'" TOUCHSIM_PROGRAM "'";
  for (const auto &a : args) cmd += " '" + a + "'";
  cmd += with_log ? " 2>&1" : " 2>/dev/null";
  Outcome r;
  FILE *f = popen(cmd.c_str(), "r");
  if (!f) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
  // pclose waits for the program and returns its wait status. It comes after the read loop has
  // seen end of file, because a program still writing into a closed pipe could be killed before it
  // finished.
  int status = pclose(f);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Gives each test a directory of its own. Whatever a test puts there must be listed in files_, as
// Save does, because TearDown can remove the directory only once it is empty.
class TouchsimReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/touchsim_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const std::string &f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  // Writes the recording under the test's directory and returns the full path for --replay. A
  // failed save is reported without stopping the test, and the path is listed for removal either
  // way.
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
  // 108 frames 8333 us apart make 899964 us, which the program's first line shows rounded as 900
  // ms.
  const sim::Replay rec = sim::record_replay(sim::Panel(s), 0, 8333, 108);
  const std::string path = Save(rec, "pinch.tsrp");
  const Outcome r = Touchsim({"--hal", "--replay", path, "--every", "5"});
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
    // A line for a touched frame fills nine fields up to the delta, then two more for each true
    // contact in parentheses: 11 with one contact, 13 with both. Other lines stop matching earlier
    // and give a smaller count.
    const int n = std::sscanf(line.c_str(), " %d %d %lf %15s 0x%x %31s (%d, %d) %d (%d, %d) (%d, %d)", &frame, &no, &ms,
                              type, &f, flags, &row, &col, &delta, &tr[0], &tc[0], &tr[1], &tc[1]);
    if (n >= 11) {
      ++touched;
      bool near = false;
      // (n - 9) / 2 is the number of contacts read: 1 for n = 11, 2 for n = 13. The strongest node
      // must lie within one row and one column of at least one of them, and tr and tc beyond that
      // number are never read.
      for (int k = 0; k < (n - 9) / 2; ++k) near = near || (std::abs(row - tr[k]) <= 1 && std::abs(col - tc[k]) <= 1);
      EXPECT_TRUE(near) << line;
      EXPECT_GT(delta, 400) << line;
    }
    // Rows of the printed delta maps. A row counts as negative once, however many values below
    // zero it holds.
    if (line.find("   row ") == 0) {
      ++maps;
      if (line.find(" -") != std::string::npos) ++negatives;
    }
  }
  EXPECT_GT(touched, 10);
  // Each touched frame that is printed brings a map of exactly five rows, so a missing or cut map
  // shows up here.
  EXPECT_EQ(maps, 5 * touched);
  EXPECT_GT(negatives, maps / 2);  // the undershoot and the noise are there to see
  EXPECT_NE(r.out.find("summary: 108 frames"), std::string::npos) << r.out;
}

// Three ways a recording can be unplayable: the wrong panel size, contents that are no recording,
// and no file at all. Each must end with exit code 2, name the file and give its own reason.
TEST_F(TouchsimReplay, RefusesWhatItCannotPlay) {
  sim::Replay narrow;
  narrow.rows = 20;
  narrow.cols = 40;
  narrow.frames.resize(3);
  // Every frame gets its full 20 * 40 = 800 deltas, so the recording agrees with its own header
  // and the number of lines is what gets it refused.
  for (auto &f : narrow.frames) f.delta.assign(20 * 40, 0);
  const std::string bad = dir_ + "/bad.tsrp";
  FILE *f = std::fopen(bad.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not a recording at all", f);
  std::fclose(f);
  // This file is written by hand and not through Save, so it has to be listed here for TearDown to
  // delete it.
  files_.push_back(bad);
  struct Case {
    std::string file, message;
  } cases[] = {
      {Save(narrow, "narrow.tsrp"), "it was recorded on 20 x 40 lines, the panel has 21 x 40"},
      {bad, "not a delta recording"},
      {dir_ + "/missing.tsrp", "cannot open"},
  };
  for (const Case &c : cases) {
    // The log is merged in because the refusal is searched for in everything the program prints,
    // and stderr is otherwise dropped.
    const Outcome r = Touchsim({"--hal", "--replay", c.file}, true);
    EXPECT_EQ(r.code, 2) << c.file;
    EXPECT_NE(r.out.find("touchsim: cannot play " + c.file + ": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("summary"), std::string::npos) << r.out;
  }
}

// One event line of the text listing: its type, time, frame id and the rest.
struct EventLine {
  std::string type;
  double t = 0;
  // Stays -1 for an event line that carries no frame id.
  long frame = -1;
  std::string rest;
};

// Reads the line in two steps, the type and time first and then an optional frame id, and leaves
// the remainder in rest with its leading space. The time may already be written to *e when false
// is returned, so callers use *e only after true.
bool ParseEventLine(const std::string &line, EventLine *e) {
  char type[32];
  int used = 0;
  // %n stores how many characters were consumed but does not count as a conversion, so a full
  // match returns 2. The TOUCH_ prefix separates touch events from other timed lines such as
  // AFE_RESTART.
  if (std::sscanf(line.c_str(), " %31s +%lfs%n", type, &e->t, &used) != 2 || std::strncmp(type, "TOUCH_", 6) != 0)
    return false;
  e->type = type;
  long frame;
  int more = 0;
  // This scan starts at the offset used, so more is relative to it and has to be added to get a
  // position in the whole line.
  if (std::sscanf(line.c_str() + used, "  frame %ld%n", &frame, &more) == 1) {
    e->frame = frame;
    used += more;
  }
  e->rest = line.substr(static_cast<size_t>(used));
  return true;
}

// A scenario written to a file of its own for the life of the object.
struct ScenarioFile {
  std::string path;
  explicit ScenarioFile(const std::string &text) {
    char tmpl[] = "/tmp/touchsim_scenario_XXXXXX";
    const int fd = mkstemp(tmpl);
    // mkstemp creates the file to reserve a unique name. Only the name is needed, so the
    // descriptor is closed and the text is written through a stream, which closes and flushes when
    // the constructor ends, before any program reads the file.
    if (fd >= 0) close(fd);
    path = tmpl;
    std::ofstream out(path);
    out << text;
  }
  ~ScenarioFile() { std::remove(path.c_str()); }
};

// A newline at the end of the output adds no empty element, so back() is the last line printed.
std::vector<std::string> Lines(const std::string &out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The default scenario through the stack: every event, the stop event last, and a summary that
// counts what was printed. (Until the library finds touches, the events say no touch.)
TEST(TouchsimEvents, PrintsTheEventsOfTheDefaultScenarioAndASummary) {
  const Outcome r = Touchsim({"--frames", "30"});
  ASSERT_EQ(r.code, 0) << r.out;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0].rfind("touchsim: scenario swipe (", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("real panel, panel revision 1, 21 x 40 lines, virtual time"), std::string::npos) << lines[0];
  std::vector<long> frames;
  long downs = 0, ups = 0, stops = 0;
  double last_t = 0;
  size_t stop_line = 0, summary_line = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    EventLine e;
    if (ParseEventLine(lines[i], &e)) {
      EXPECT_GE(e.t, last_t) << lines[i];
      last_t = e.t;
      // Checked before the stop event itself is counted, so the first stop passes and any event
      // after it, a second stop included, fails.
      EXPECT_EQ(stops, 0) << "nothing after the stop event: " << lines[i];
      if (e.type == "TOUCH_FRAME") {
        // Successive TOUCH_FRAME lines with the same id belong to one event and are recorded once.
        // That makes frames.size() comparable with the event count of the summary.
        if (frames.empty() || frames.back() != e.frame) frames.push_back(e.frame);
        EXPECT_TRUE(e.rest.find("touch") != std::string::npos || e.rest.find("frames") != std::string::npos)
            << lines[i];
      } else if (e.type == "TOUCH_DOWN" || e.type == "TOUCH_MOTION") {
        // Adds 1 for a touch-down and 0 for a motion, which shares the format check below.
        downs += e.type == "TOUCH_DOWN";
        int id, x, y, major, minor;
        EXPECT_EQ(std::sscanf(e.rest.c_str(), " id %d x %d y %d major %d minor %d orientation", &id, &x, &y, &major,
                              &minor),
                  5)
            << lines[i];
      } else if (e.type == "TOUCH_UP") {
        ++ups;
      } else if (e.type == "TOUCH_STOP") {
        ++stops;
        stop_line = i;
      } else {
        ADD_FAILURE() << "unknown event " << lines[i];
      }
    } else if (lines[i].rfind("summary: ", 0) == 0) {
      summary_line = i;
    }
  }
  EXPECT_EQ(stops, 1);
  ASSERT_FALSE(frames.empty()) << "the first frame without a touch is always reported";
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1], frames[i]);
  EXPECT_EQ(ups, downs) << "every touch ends by the stop";
  // Both indexes start at 0, so a listing without a summary fails here before lines[summary_line]
  // is parsed.
  ASSERT_GT(summary_line, stop_line);
  // The last two start at -1 so that a value that was never read cannot pass for the expected 0.
  long sframes = 0, events = 0, touches = 0, dropped = -1, restarts = -1;
  double ms = 0;
  ASSERT_EQ(std::sscanf(lines[summary_line].c_str(),
                        "summary: %ld frames in %lf ms of panel time, %ld events, %ld touches, %ld dropped frames, %ld "
                        "AFE restarts",
                        &sframes, &ms, &events, &touches, &dropped, &restarts),
            6)
      << lines[summary_line];
  EXPECT_EQ(sframes, 30);
  // The summary counts events by distinct frame id and not by printed line, and not every one of
  // the 30 frames has to report one.
  EXPECT_EQ(events, static_cast<long>(frames.size()));
  EXPECT_EQ(touches, downs);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(restarts, 0);
}

// JSON Lines: a header object, one object per event with the same frame ids as the text
// listing, the stop event, and the summary last.
TEST(TouchsimEvents, JsonLinesCarryTheSameEvents) {
  const Outcome text = Touchsim({"--frames", "30"});
  const Outcome json = Touchsim({"--frames", "30", "--json"});
  ASSERT_EQ(json.code, 0) << json.out;
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().rfind("{\"touchsim\":{\"source\":\"scenario swipe (", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back().rfind("{\"summary\":{\"frames\":30,", 0), 0u) << lines.back();
  std::vector<long> ids;
  int stops = 0;
  for (const std::string &l : lines) {
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.front(), '{') << l;
    EXPECT_EQ(l.back(), '}') << l;
    int depth = 0;
    // Opening braces and brackets add 1 and closing ones take 1 away, so a line cut off in the
    // middle ends above zero.
    for (char c : l) depth += c == '{' || c == '[' ? 1 : c == '}' || c == ']' ? -1 : 0;
    EXPECT_EQ(depth, 0) << l;
    long id;
    // %*f skips the time without counting it, so the result is 1 exactly when a frame id was read.
    // The header and summary objects do not start with a time and add no id.
    if (std::sscanf(l.c_str(), "{\"time\":%*f,\"frame\":%ld,", &id) == 1) ids.push_back(id);
    if (l.find("\"stop\":true") != std::string::npos) ++stops;
  }
  EXPECT_EQ(stops, 1);
  std::vector<long> textIds;
  for (const std::string &l : Lines(text.out)) {
    EventLine e;
    // The text listing may spread one event over several TOUCH_FRAME lines, so repeats are dropped
    // here. JSON has one object per event, and its ids are compared as they come, order included.
    if (ParseEventLine(l, &e) && e.type == "TOUCH_FRAME" && (textIds.empty() || textIds.back() != e.frame))
      textIds.push_back(e.frame);
  }
  EXPECT_EQ(ids, textIds);
}

// What the framework does with the AFE shows as it happens, in panel time, and is counted in
// the summary: the built-in discharge restarts the AFE once and frames come after it; three
// seconds without touch (the default image's idle timeout) move to the idle scan, and the
// finger that comes down wakes it.
TEST(TouchsimEvents, ReportsRestartsAndTheIdleScanAsTheyHappen) {
  // The finger lands at 3500 ms, half a second after the three seconds of idle timeout, so the
  // idle scan is entered first. It lifts at 3800 ms, inside the 4000 ms of the scenario.
  const ScenarioFile idle("scenario idle\nseed 2\nduration 4000\ncontact finger 9 1\n  at 3500 1000 540\n  up 3800\n");
  struct Report {
    std::string type, what;
    // The report must come at or after the first bound and strictly before the second.
    double after, before; /* seconds of panel time */
  };
  const struct Case {
    std::vector<std::string> args;
    std::vector<Report> reports;
    long restarts, idles, wakeups;
    bool touchAfter; /* a touch comes down after the last report */
  } cases[] = {
      {{"--scenario", "esd"}, {{"AFE_RESTART", "trial 0", 0.4, 1.0}, {"AFE_RESTART", "done", 0.4, 1.0}}, 1, 0, 0, true},
      {{"--scenario", idle.path},
       {{"IDLE_ENTER", "idle scan", 3.0, 3.2}, {"IDLE_WAKE", "auto wake-up", 3.5, 3.6}},
       0,
       1,
       1,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Outcome r = Touchsim(c.args);
    ASSERT_EQ(r.code, 0) << r.out;
    struct Seen {
      std::string type, what;
      double t;
    };
    std::vector<Seen> seen;
    std::string summary;
    bool touchAfter = false;
    for (const std::string &l : Lines(r.out)) {
      char type[32];
      double t;
      int used = 0;
      // The spaces before %n swallow the gap after the time, so used points at the first character
      // of the report's text.
      if (std::sscanf(l.c_str(), " %31s +%lfs  %n", type, &t, &used) == 2) {
        if (std::strncmp(type, "TOUCH_", 6) != 0) {
          seen.push_back({type, l.substr(static_cast<size_t>(used)), t});
          // Every new report clears the flag, so only a touch that comes down after the last one
          // leaves it set.
          touchAfter = false;
        } else if (std::strcmp(type, "TOUCH_DOWN") == 0) {
          touchAfter = true;
        }
      }
      if (l.rfind("summary: ", 0) == 0) summary = l;
    }
    EXPECT_EQ(touchAfter, c.touchAfter) << r.out;
    // Stops the test on a different number of reports, because the loop below indexes both lists
    // with the same i.
    ASSERT_EQ(seen.size(), c.reports.size()) << r.out;
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].type, c.reports[i].type);
      EXPECT_EQ(seen[i].what, c.reports[i].what);
      EXPECT_GE(seen[i].t, c.reports[i].after) << seen[i].type;
      EXPECT_LT(seen[i].t, c.reports[i].before) << seen[i].type;
    }
    long frames = 0, restarts = -1, idles = -1, wakeups = -1, surveys = -1;
    // Fields marked with * are matched but not counted, which leaves the five stored values.
    ASSERT_EQ(std::sscanf(summary.c_str(),
                          "summary: %ld frames in %*f ms of panel time, %*d events, %*d touches, %*d dropped frames, "
                          "%ld AFE restarts, %ld idle entries, %ld wake-ups, %ld frequency surveys",
                          &frames, &restarts, &idles, &wakeups, &surveys),
              5)
        << summary;
    EXPECT_EQ(restarts, c.restarts);
    EXPECT_EQ(idles, c.idles);
    EXPECT_EQ(wakeups, c.wakeups);
    EXPECT_EQ(surveys, 0) << "nothing asks for a survey yet";
    EXPECT_GT(frames, 60) << "frames go on after the restart and after the idle scan";
  }

  const Outcome json = Touchsim({"--scenario", "esd", "--json"});
  EXPECT_NE(json.out.find("\"restart\":\"trial\",\"trial\":0}"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"restart\":\"done\"}"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"restarts\":1,\"idle\":0,\"wakeups\":0,\"surveys\":0,"), std::string::npos) << json.out;
}

TEST(TouchsimEvents, RunsAScenarioFileAndRefusesAnUnknownName) {
  sim::Scenario s;
  ASSERT_TRUE(sim::builtin_scenario("tap", &s));
  // No built-in has to bear this name, so seeing it in the header shows that the file was read.
  // The path also takes the text through format_scenario and back through the program's own
  // reader.
  s.name = "mytap";
  const ScenarioFile file(sim::format_scenario(s));
  const Outcome r = Touchsim({"--scenario", file.path, "--frames", "20"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.rfind("touchsim: scenario mytap (", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("summary: 20 frames"), std::string::npos) << r.out;

  const Outcome bad = Touchsim({"--scenario", "nosuch"}, true);
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.out.find("touchsim: no built-in scenario and no scenario file nosuch"), std::string::npos) << bad.out;
}

// The figures of a --score run: its one-line summary. A run in which no contact held still
// measures no jitter: -1 then.
struct Score {
  double median = -1, p95 = -1, max = -1, jitter = -1, down = -1, lift = -1;
  long swaps = -1, ghosts = -1, missed = -1;
  std::string verdict;
};

// Takes the first line that matches the whole summary format and returns false if there is none.
// Earlier lines that match in part may already have changed *s, so its values count only after
// true.
bool ParseScore(const std::string &out, Score *s) {
  for (const std::string &l : Lines(out)) {
    char verdict[16] = "", jitter[32] = "";
    if (std::sscanf(l.c_str(),
                    "score: error median %lf mm, P95 %lf mm, max %lf mm; jitter %31[^;]; %ld id swaps, %ld ghosts, "
                    "%ld missed; touch-down %lf, lift-off %lf frames: %15s",
                    &s->median, &s->p95, &s->max, jitter, &s->swaps, &s->ghosts, &s->missed, &s->down, &s->lift,
                    verdict) == 10) {
      // The jitter is captured as text up to the semicolon because it is either a figure such as
      // "0.05 mm", which becomes 0.05, or the words "not measured", which leave the field at -1.
      // Anything else is an error.
      if (std::string(jitter) != "not measured" && std::sscanf(jitter, "%lf mm", &s->jitter) != 1) return false;
      s->verdict = verdict;
      return true;
    }
  }
  return false;
}

// Through the whole stack: a tap, a swipe and a pinch are followed without a fault; two fingers
// that cross merge into one blob for a while, and are both reported again when apart.
TEST(TouchsimScore, ScenariosThroughTheWholeStack) {
  struct Case {
    const char *scenario;
    // False drops only the checks on verdict, swaps, ghosts and P95. Missed contacts and the
    // delays of touch-down and lift-off are held to the same limits in all scenarios.
    bool clean;
  } const cases[] = {{"tap", true}, {"swipe", true}, {"pinch", true}, {"cross", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scenario);
    const Outcome r = Touchsim({"--scenario", c.scenario, "--score", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("reports matched within 8.0 mm"), std::string::npos) << r.out;
    Score s;
    ASSERT_TRUE(ParseScore(r.out, &s)) << r.out;
    // ParseScore has already matched this line, so find succeeds; substr would throw if it did
    // not. The output brings its own newline.
    std::printf("  %s: %s", c.scenario, r.out.substr(r.out.find("score: error")).c_str());
    EXPECT_EQ(s.missed, 0);
    EXPECT_LE(s.down, 1.0);
    EXPECT_LE(s.lift, 1.0);
    if (c.clean) {
      EXPECT_EQ(s.verdict, "clean");
      EXPECT_EQ(s.swaps, 0);
      EXPECT_EQ(s.ghosts, 0);
      EXPECT_LE(s.p95, 0.8);
    }
  }
}

// A finger resting a second without tremor: the stationary jitter through the whole stack.
TEST(TouchsimScore, AFingerAtRestGivesTheJitter) {
  // The contact stays at one point from 100 to 1100 ms, which gives the second of rest, and the
  // scenario runs 200 ms past the lift so that it can be reported.
  const ScenarioFile file("scenario rest\nseed 11\nduration 1300\ncontact finger 8 1\n  at 100 700 500\n  up 1100\n");
  const Outcome r = Touchsim({"--scenario", file.path, "--score", "--quiet"});
  ASSERT_EQ(r.code, 0) << r.out;
  Score s;
  ASSERT_TRUE(ParseScore(r.out, &s)) << r.out;
  std::printf("  rest: %s", r.out.substr(r.out.find("score: error")).c_str());
  long still = 0;
  const size_t j = r.out.find("stationary jitter");
  ASSERT_NE(j, std::string::npos);
  // The search for the parenthesis starts at the jitter text, so a count in brackets earlier in
  // the output is not picked up.
  ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("(", j), "(%ld reports)", &still), 1) << r.out;
  EXPECT_GT(still, 40);
  // Also fails when the jitter was not measured, since the field is then -1.
  EXPECT_GT(s.jitter, 0.0);
  EXPECT_EQ(s.verdict, "clean");
}

TEST(TouchsimScore, JsonIsOneRecordOfTheSameFigures) {
  // The two formats come from two separate runs, so the comparison also relies on the same
  // scenario giving the same figures each time.
  const Outcome text = Touchsim({"--scenario", "pinch", "--score", "--quiet"});
  const Outcome json = Touchsim({"--scenario", "pinch", "--score", "--json", "--quiet"});
  ASSERT_EQ(json.code, 0) << json.out;
  Score s;
  ASSERT_TRUE(ParseScore(text.out, &s)) << text.out;
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_FALSE(lines.empty());
  const std::string &last = lines.back();
  EXPECT_EQ(last.rfind("{\"score\":{\"radius_mm\":8.0,", 0), 0u) << last;
  double median = -1;
  long swaps = -1;
  // The fields are found by name, so their order in the record does not matter.
  const size_t m = last.find("\"error_median_mm\":"), w = last.find("\"id_swaps\":");
  ASSERT_NE(m, std::string::npos);
  ASSERT_NE(w, std::string::npos);
  ASSERT_EQ(std::sscanf(last.c_str() + m, "\"error_median_mm\":%lf", &median), 1);
  ASSERT_EQ(std::sscanf(last.c_str() + w, "\"id_swaps\":%ld", &swaps), 1);
  // Leaves room for the two formats rounding the figure differently, up to half a unit in the
  // third decimal.
  EXPECT_NEAR(median, s.median, 0.0005);
  EXPECT_EQ(swaps, s.swaps);
  EXPECT_NE(last.find("\"clean\":true"), std::string::npos) << last;
}

TEST_F(TouchsimReplay, ScoresARecordingWithTrueContactsAndRefusesOneWithout) {
  sim::Scenario s;
  ASSERT_TRUE(sim::builtin_scenario("swipe", &s));
  // 42 frames 16667 us apart cover about 700 ms. The recording is not const because its contacts
  // are stripped below for the second half.
  sim::Replay rec = sim::record_replay(sim::Panel(s), 0, 16667, 42);
  const Outcome r = Touchsim({"--replay", Save(rec, "swipe.tsrp"), "--score", "--quiet"});
  ASSERT_EQ(r.code, 0) << r.out;
  Score score;
  ASSERT_TRUE(ParseScore(r.out, &score)) << r.out;
  EXPECT_EQ(score.verdict, "clean") << r.out;

  // The flag and the contact lists are cleared together so that the recording stays consistent
  // when saved.
  rec.has_truth = false;
  for (auto &f : rec.frames) f.truth.clear();
  const std::string bare = Save(rec, "bare.tsrp");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } const cases[] = {
      {{"--replay", bare, "--score"}, "touchsim: cannot score: the recording carries no true contacts"},
      {{"--hal", "--score"}, "touchsim: cannot score: it scores the touch events, which --hal does not show"},
      {{"--realtime", "--score"}, "touchsim: cannot score: it needs virtual time, one scan after the other"},
  };
  for (const Case &c : cases) {
    const Outcome refused = Touchsim(c.args, true);
    EXPECT_EQ(refused.code, 2) << refused.out;
    EXPECT_NE(refused.out.find(c.message), std::string::npos) << refused.out;
  }
}

}  // namespace
