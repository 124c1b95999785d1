// The main job: a client of the touch stack through its remote interface, on the simulated
// panel and controller. A scenario (or a delta-image recording) plays on the panel; the client
// configures the stack with the default image, starts it, prints every touch event it fetches
// (as text lines or JSON Lines) with what the framework does with the AFE as it happens (idle
// scan and wake-up, restarts, frequency surveys), stops it and prints a summary.
//
// With --hal it shows the frames of the AFE HAL alone instead: every frame the HAL decodes with
// its number, time, type and flags, its strongest node against the first frame, and a small
// map of the deltas around that node.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_frame.h"
#include "afe_hal_types.h"
#include "CoreParser.h"
#include "calyx_client.h"
#include "default_config.h"
#include "host_clock.h"
#include "orva_api.h"
#include "pym.h"
#include "sim_replay.h"
#include "sim_rig.h"
#include "sim_scenario.h"
#include "sim_score.h"
#include "sim_threads.h"
#include "touch_driver_host.h"
#include "touchsim_command.h"
#include "vexa.h"

namespace {

const char *const kDefaultScenario = "swipe";
// Heat-map region around the strongest node, and the delta from which a node counts as touched.
const int kMapRows = 5, kMapCols = 9;
const int kTouchDelta = 100;
// Restarts after a fatal fetch status, as the framework's ESD recovery would.
const int kMaxRestarts = 10;

struct Options {
  std::string scenario = kDefaultScenario;
  bool scenario_given = false;
  std::string replay;   // recording to play in place of the scenario's contacts
  int rev = 1;
  long frames = -1;     // stop after this many frames (-1: the scenario's duration)
  double seconds = -1;  // run this long instead of the scenario's duration
  long every = 1;       // print every nth frame
  bool realtime = false;
  bool quiet = false;
  bool no_map = false;
  bool hal = false;   // the HAL's frames instead of touch events
  bool json = false;  // events and summary as JSON Lines
  std::vector<touchsim::ConsoleCommand> commands;  // console commands to run on the started stack
  bool production_test = false;  // the console's production test after the commands
  bool score = false; // score the touches against the panel's true contacts
};

void usage() {
  std::printf(
      "usage: touchsim [options]\n"
      "  --scenario NAME|FILE  built-in scenario or scenario file (default %s)\n"
      "  --list                list the built-in scenarios\n"
      "  --replay FILE         play a delta-image recording in place of the scenario's contacts\n"
      "                        (the scenario, if given, sets up the panel)\n"
      "  --frames N            stop after N frames\n"
      "  --seconds S           run S seconds of panel time (default: the scenario's duration)\n"
      "  --rev 0|1             panel revision (default 1)\n"
      "  --json                print the events and the summary as JSON Lines\n"
      "  --score               score the reported touches against the true contacts: a table\n"
      "                        and a one-line summary (one JSON record with --json)\n"
      "  --hal                 print the AFE HAL's frames instead of touch events\n"
      "  --every N             with --hal: print every Nth frame (default 1)\n"
      "  --no-map              with --hal: no heat maps\n"
      "  --realtime            run the panel in real time instead of virtual time\n"
      "  --quiet               print the summary only\n"
      "  --command \"NAME ARGS\" run a console command on the started stack and print its answer\n"
      "                        (repeatable); without a scenario, recording, --frames or --seconds\n"
      "                        the stack runs for the commands only\n"
      "  --production-test     run the production test of the panel on the started stack and print\n"
      "                        its report; exit status 1 when a test failed or did not run\n",
      kDefaultScenario);
}

bool parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](const char *what) -> const char * {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "touchsim: %s needs a value\n", what);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--scenario") {
      const char *v = next("--scenario");
      if (!v) return false;
      o->scenario = v;
      o->scenario_given = true;
    } else if (a == "--replay") {
      const char *v = next("--replay");
      if (!v) return false;
      o->replay = v;
    } else if (a == "--frames") {
      const char *v = next("--frames");
      if (!v) return false;
      o->frames = std::strtol(v, nullptr, 10);
    } else if (a == "--seconds") {
      const char *v = next("--seconds");
      if (!v) return false;
      o->seconds = std::strtod(v, nullptr);
    } else if (a == "--rev") {
      const char *v = next("--rev");
      if (!v) return false;
      o->rev = std::atoi(v) == 0 ? 0 : 1;
    } else if (a == "--every") {
      const char *v = next("--every");
      if (!v) return false;
      o->every = std::max(1L, std::strtol(v, nullptr, 10));
    } else if (a == "--command") {
      const char *v = next("--command");
      if (!v) return false;
      touchsim::ConsoleCommand c;
      std::string err;
      if (!touchsim::parse_console_command(v, &c, &err)) {
        std::fprintf(stderr, "touchsim: --command %s: %s\n", v, err.c_str());
        return false;
      }
      o->commands.push_back(c);
    } else if (a == "--production-test") {
      o->production_test = true;
    } else if (a == "--no-map") {
      o->no_map = true;
    } else if (a == "--realtime") {
      o->realtime = true;
    } else if (a == "--quiet") {
      o->quiet = true;
    } else if (a == "--hal") {
      o->hal = true;
    } else if (a == "--json") {
      o->json = true;
    } else if (a == "--score") {
      o->score = true;
    } else if (a == "--list") {
      for (const auto &n : sim::builtin_scenario_names()) std::printf("%s\n", n.c_str());
      std::exit(0);
    } else if (a == "--help" || a == "-h") {
      usage();
      std::exit(0);
    } else {
      std::fprintf(stderr, "touchsim: unknown option %s\n", a.c_str());
      usage();
      return false;
    }
  }
  return true;
}

// The frame's lines and buffer sizes, as the HAL reports them (capability and buffer size).
struct FrameShape {
  int tx = 0, rx = 0;
  size_t image = 0;  // samples of the image and baseline buffers
  size_t noise = 0;  // samples of the noise-sensing rows
};

bool frame_shape(FrameShape *out) {
  afe_hal_hw_cap cap;
  uint16_t bytes = 0;
  if (afe_hal_get_hw_cap(&cap) != 0 || afe_hal_get_buffer_size(&bytes) != 0) return false;
  out->tx = cap.txLines;
  out->rx = cap.rxLines;
  out->image = bytes / sizeof(int16_t);
  out->noise = static_cast<size_t>(cap.numNoiseUnit) * cap.rxLines;
  return true;
}

// The frame record and its buffers, as the AFE controller allocates them.
struct FrameRecord {
  std::vector<int16_t> image, baseline, noise;
  std::vector<uint16_t> over, under;
  afe_hal_frame f{};
  explicit FrameRecord(const FrameShape &s)
      : image(s.image, 0), baseline(s.image, 0), noise(s.noise, 0), over(s.rx, 0), under(s.rx, 0) {
    attach();
  }
  FrameRecord(const FrameRecord &o)
      : image(o.image), baseline(o.baseline), noise(o.noise), over(o.over), under(o.under), f(o.f) {
    attach();
  }
  FrameRecord &operator=(const FrameRecord &o) {
    image = o.image;
    baseline = o.baseline;
    noise = o.noise;
    over = o.over;
    under = o.under;
    f = o.f;
    attach();
    return *this;
  }
  void attach() {
    f.pImage = image.data();
    f.pBaseline = baseline.data();
    f.pNoise = noise.empty() ? nullptr : noise.data();
    f.pOverflowCount = over.data();
    f.pUnderflowCount = under.data();
  }
};

// The frame thread: fetches one frame after the other and hands them on. After a failed
// fetch it waits until it is told to go on (the main thread may restart the AFE first).
class Fetcher {
 public:
  struct Result {
    uint32_t status;
    FrameRecord rec;
  };
  explicit Fetcher(const FrameShape &shape) : shape_(shape), thread_([this] { run(); }) {}
  ~Fetcher() { stop(); }
  // The next result, waiting at most real_ms of real time (forever when negative).
  bool take(Result *out, int real_ms) {
    std::unique_lock<std::mutex> lk(m_);
    auto ready = [&] { return !results_.empty(); };
    if (real_ms < 0)
      cv_.wait(lk, ready);
    else if (!cv_.wait_for(lk, std::chrono::milliseconds(real_ms), ready))
      return false;
    *out = results_.front();
    results_.pop_front();
    return true;
  }
  void resume() {
    std::lock_guard<std::mutex> lk(m_);
    paused_ = false;
    cv_.notify_all();
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lk(m_);
      if (stop_) return;
      stop_ = true;
      paused_ = false;
      cv_.notify_all();
    }
    thread_.join();
  }
  bool running() {
    std::lock_guard<std::mutex> lk(m_);
    return !stop_;
  }

 private:
  void run() {
    FrameRecord rec(shape_);
    for (;;) {
      {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return stop_ || !paused_; });
        if (stop_) return;
      }
      uint32_t st = afe_hal_get_frame(&rec.f);
      std::lock_guard<std::mutex> lk(m_);
      if (st == 0) {
        // The frame thread's own part of the record.
        rec.f.frameId = ++frame_id_;
        rec.f.frameType = static_cast<uint16_t>(
            rec.f.fsFrameCount != AFE_HAL_FRAME_NOT_FREQ_SHIFT ? AFE_HAL_FRAME_TYPE_NOISE_SENSING
            : (rec.f.scanMode == AFE_HAL_SCAN_MODE_SELF || rec.f.scanMode == AFE_HAL_SCAN_MODE_GESTURE_SELF)
                ? AFE_HAL_FRAME_TYPE_IDLE
                : AFE_HAL_FRAME_TYPE_MUTUAL);
      } else {
        paused_ = true;
      }
      results_.push_back({st, rec});
      cv_.notify_all();
    }
  }

  const FrameShape shape_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Result> results_;
  bool paused_ = false, stop_ = false;
  uint32_t frame_id_ = 0;
  std::thread thread_;
};

const char *type_name(uint16_t t) {
  switch (t) {
    case AFE_HAL_FRAME_TYPE_MUTUAL: return "mutual";
    case AFE_HAL_FRAME_TYPE_IDLE: return "idle";
    case AFE_HAL_FRAME_TYPE_NOISE_SENSING: return "noise";
    default: return "?";
  }
}

std::string flag_names(uint32_t flags) {
  static const char *const names[] = {"switch", "finger", "over", "under", "wake", "wake-gesture", "fs-done"};
  std::string s;
  for (int b = 0; b < 7; ++b)
    if (flags & (1u << b)) {
      if (!s.empty()) s += ',';
      s += names[b];
    }
  return s.empty() ? "-" : s;
}

struct Node {
  int row = -1, col = -1;
  int value = 0;
};

int delta_at(const FrameShape &s, const FrameRecord &rec, const std::vector<int16_t> &base, int r, int c) {
  size_t i = static_cast<size_t>(r * s.rx + c);
  return rec.image[i] - base[i];
}

Node strongest(const FrameShape &s, const FrameRecord &rec, const std::vector<int16_t> &base) {
  Node best;
  best.value = -1000000;
  for (int t = 0; t < s.tx; ++t)
    for (int c = 0; c < s.rx; ++c) {
      int v = delta_at(s, rec, base, t, c);
      if (v > best.value) best = {t, c, v};
    }
  return best;
}

// kMapRows x kMapCols nodes around n, each with its delta: noise, undershoot and the negatives
// between touches are a few percent of a touch, and show only as numbers.
void print_map(const FrameShape &s, const FrameRecord &rec, const std::vector<int16_t> &base, const Node &n) {
  const int r0 = std::clamp(n.row - kMapRows / 2, 0, std::max(0, s.tx - kMapRows));
  const int c0 = std::clamp(n.col - kMapCols / 2, 0, std::max(0, s.rx - kMapCols));
  std::printf("   cols %d-%d\n", c0, c0 + kMapCols - 1);
  for (int r = r0; r < r0 + kMapRows; ++r) {
    std::string line;
    for (int c = c0; c < c0 + kMapCols; ++c) {
      char b[16];
      std::snprintf(b, sizeof b, "%6d", delta_at(s, rec, base, r, c));
      line += b;
    }
    std::printf("   row %2d |%s |\n", r, line.c_str());
  }
}

// What both views play and for how long, and how the header names it.
struct Run {
  sim::Scenario sc;
  std::shared_ptr<sim::Replay> recording;
  double run_ms = 0;
  uint64_t run_ns = 0;
  std::string source;
};

sim::RigOptions rig_options(const Options &opt, const Run &run) {
  sim::RigOptions o;
  o.scenario = run.sc;
  o.panel_rev = opt.rev;
  o.real_time = opt.realtime;
  o.replay = run.recording;
  return o;
}

// ---------------------------------------------------------------- the HAL's frames (--hal)

int run_hal_view(const Options &opt, const Run &run) {
  const sim::Scenario &sc = run.sc;
  const uint64_t run_ns = run.run_ns;
  const auto real_start = std::chrono::steady_clock::now();
  sim::Rig rig(rig_options(opt, run));
  sim::Bu21150 &chip = rig.chip();
  const sim::Panel &panel = *rig.panel();
  // Scenario time is the clock's time; frame timestamps count from the platform open in init.
  const uint64_t t0_ns = rig.start_ns();
  FrameShape shape;
  if (afe_hal_open() != 0 || !frame_shape(&shape) || afe_hal_init() != 0) {
    std::fprintf(stderr, "touchsim: the AFE did not start\n");
    return 1;
  }
  uint32_t scan_us = 0;
  afe_hal_get_param(SCAN_INTERVAL, &scan_us);
  const uint64_t scan_ns = static_cast<uint64_t>(scan_us ? scan_us : 8333) * 1000;

  std::printf("touchsim: %s, %s panel, panel revision %d, %d x %d lines, %u us scan interval, %s time\n",
              run.source.c_str(), sim::panel_profile_name(sc.panel.profile), opt.rev, shape.tx, shape.rx, scan_us,
              opt.realtime ? "real" : "virtual");
  if (!opt.quiet)
    std::printf("  frame   no    time ms  type    flags         strongest (row, col)  delta   true contacts (row, col)\n");

  Fetcher fetcher(shape);
  std::vector<int16_t> base;
  long frames = 0, touched = 0, gaps = 0, failures = 0, restarts = 0;
  int last_no = -1;
  uint64_t first_us = 0, last_us = 0;
  bool given_up = false;

  // A failed fetch: a fatal status restarts the AFE (reset and initialise), any other one is
  // retried.
  auto on_failure = [&](uint32_t st) {
    ++failures;
    if (!opt.quiet) std::printf("  frame fetch failed, status %u\n", st);
    if (st == AFE_HAL_ERR_TIMEOUT || st == AFE_HAL_ERR_HEADER || st == AFE_HAL_ERR_DRIVER) {
      if (++restarts > kMaxRestarts) {
        given_up = true;
        return;
      }
      if (!opt.quiet) std::printf("  restarting the AFE\n");
      afe_hal_reset();
      if (afe_hal_init() != 0) {
        given_up = true;
        return;
      }
      last_no = -1;
    }
    fetcher.resume();
  };

  auto handle = [&](const FrameRecord &rec) {
    const afe_hal_frame &f = rec.f;
    ++frames;
    if (last_no >= 0 && f.frameNo != ((last_no + 1) & 0xFF)) ++gaps;
    last_no = f.frameNo;
    if (frames == 1) first_us = f.timestamp;
    last_us = f.timestamp;
    if (f.frameType != AFE_HAL_FRAME_TYPE_MUTUAL) {
      if (!opt.quiet && frames % opt.every == 0)
        std::printf("  %5ld  %3d  %9.3f  %-6s  0x%02x %-9s\n", frames, f.frameNo, f.timestamp / 1000.0,
                    type_name(f.frameType), f.flags, flag_names(f.flags).c_str());
      return;
    }
    if (base.empty()) base.assign(rec.image.begin(), rec.image.begin() + shape.tx * shape.rx);  // no contact yet
    Node n = strongest(shape, rec, base);
    if (n.value >= kTouchDelta) ++touched;
    if (opt.quiet || frames % opt.every != 0) return;
    std::string truth;
    const uint64_t t_ns = t0_ns + f.timestamp * 1000;  // the scan's end, when the panel was sampled
    for (const auto &c : panel.truth(t_ns)) {
      char b[48];
      std::snprintf(b, sizeof b, " (%d, %d)", static_cast<int>(c.y_px / sc.panel.display_h * sc.panel.tx),
                    static_cast<int>(c.x_px / sc.panel.display_w * sc.panel.rx));
      truth += b;
    }
    std::printf("  %5ld  %3d  %9.3f  %-6s  0x%02x %-9s  (%2d, %2d)              %+6d  %s\n", frames, f.frameNo,
                f.timestamp / 1000.0, type_name(f.frameType), f.flags, flag_names(f.flags).c_str(), n.row, n.col,
                n.value, truth.empty() ? " none" : truth.c_str());
    if (!opt.no_map && n.value >= kTouchDelta) print_map(shape, rec, base, n);
  };

  auto consume = [&](const Fetcher::Result &r) {
    if (r.status == 0)
      handle(r.rec);
    else
      on_failure(r.status);
  };

  auto done = [&] {
    return given_up || host_clock_now_ns() - t0_ns >= run_ns || (opt.frames >= 0 && frames >= opt.frames);
  };

  Fetcher::Result r{0, FrameRecord(shape)};
  if (opt.realtime) {
    while (!done())
      if (fetcher.take(&r, 100)) consume(r);
  } else {
    // One scan period at a time. A frame is awaited when the chip raised an interrupt or the
    // watchdog fired; a frame the HAL drops just leaves the fetch waiting for the next scan.
    uint64_t watched_irqs = chip.stats().irqs;
    while (!done()) {
      uint32_t period = 0;
      int enabled = 0, running_before = 0, running_after = 0;
      touch_driver_host_timer_state(0, &period, &enabled, &running_before);
      host_clock_advance_ns(scan_ns);
      uint64_t irqs = chip.stats().irqs;
      bool expect = irqs != watched_irqs;
      watched_irqs = irqs;
      if (!expect && running_before) {
        // Once the interrupt thread has looked at the new time, a stopped timer means the
        // watchdog has fired and a timeout is on its way.
        touch_driver_host_wait_irq_waiters(1, 3000);
        touch_driver_host_timer_state(0, &period, &enabled, &running_after);
        expect = !running_after;
      }
      if (expect && fetcher.take(&r, 200)) consume(r);
      while (fetcher.take(&r, 0)) consume(r);
    }
  }

  const double real_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
  const double panel_ms = (host_clock_now_ns() - t0_ns) / 1e6;
  // The fetch may be waiting for a frame: closing the driver ends it.
  afe_hal_suspend();
  fetcher.stop();
  afe_hal_exit();
  afe_hal_close();
  rig.stop();

  const double span_s = frames > 1 ? (last_us - first_us) / 1e6 : 0;
  std::printf("summary: %ld frames in %.1f ms of panel time", frames, panel_ms);
  if (span_s > 0) std::printf(", %.1f frames/s", (frames - 1) / span_s);
  std::printf("; %ld with a touch, %ld numbering gaps, %ld fetch failures, %ld AFE restarts%s\n", touched, gaps,
              failures, restarts > kMaxRestarts ? kMaxRestarts : restarts, given_up ? " (gave up)" : "");
  std::printf("         %.3f s of real time (%.0f frames/s)\n", real_s, real_s > 0 ? frames / real_s : 0.0);
  return frames > 0 ? 0 : 1;
}


// ---------------------------------------------------------------- touch events (the client)

const int kSettleMs = 5000;  // real time the stack may take to hand on one scan
const char kEventThread[] = "touchsim_events";

// The listing's lines come from two threads: the event fetcher and the framework's own.
std::mutex g_out;

void emit(const std::string &line) {
  std::lock_guard<std::mutex> lk(g_out);
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// What the framework reports only in its log, counted, and printed as it happens: events it
// had to drop because the client did not fetch them in time, the moves to the idle scan and
// back, AFE restarts after the controller stopped answering, and frequency surveys.
class LogCounts {
 public:
  LogCounts(bool json, bool quiet, uint64_t t0_ns) : json_(json), quiet_(quiet), t0_ns_(t0_ns) {}
  std::atomic<long> dropped{0}, restarts{0}, idles{0}, wakeups{0}, surveys{0};

  static void observe(void *ctx, int, const char *text) { static_cast<LogCounts *>(ctx)->on(text); }

 private:
  static bool is(const char *text, const char *what) { return std::strcmp(text, what) == 0; }

  void on(const char *text) {
    int n = 0;
    if (std::strstr(text, "client not ready !!!")) {
      ++dropped;
    } else if (is(text, "Changing ORVA sub-state to ACTIVE_IDLE") ||
               is(text, "Changing ORVA sub-state to ACTIVE_IDLE from ACTIVE_MUTUAL")) {
      ++idles;
      report("IDLE_ENTER", "idle scan", "\"idle\":\"enter\"");
    } else if (is(text, "Auto Transition, Changing ORVA sub-state to ACTIVE_MUTUAL from ACTIVE_IDLE")) {
      ++wakeups;
      report("IDLE_WAKE", "auto wake-up", "\"idle\":\"wake\"");
    } else if (is(text, "Changing ORVA sub-state to ACTIVE_MUTUAL from ACTIVE_IDLE")) {
      ++wakeups;
      report("IDLE_WAKE", "back to mutual scanning", "\"idle\":\"wake\"");
    } else if (std::sscanf(text, "[ESD Recovery] Restarting AFE (Trial #%d)", &n) == 1) {
      ++restarts;
      report("AFE_RESTART", "trial " + std::to_string(n),
             "\"restart\":\"trial\",\"trial\":" + std::to_string(n));
    } else if (is(text, "[ESD Recovery] Done")) {
      report("AFE_RESTART", "done", "\"restart\":\"done\"");
    } else if (is(text, "[ESD Recovery] Was not able to recover")) {
      report("AFE_RESTART", "gave up", "\"restart\":\"gave up\"");
    } else if (std::strstr(text, "Starting freq search,search order:")) {
      ++surveys;
      report("FREQ_SURVEY", "started", "\"survey\":\"start\"");
    } else if (const char *at = std::strstr(text, "Env Gov wants to move to freq index:")) {
      n = std::atoi(at + std::strlen("Env Gov wants to move to freq index:"));
      report("FREQ_SURVEY", "moved to index " + std::to_string(n),
             "\"survey\":\"move\",\"index\":" + std::to_string(n));
    } else if (std::strstr(text, "No answer to the frequency search")) {
      report("FREQ_SURVEY", "no answer, back to the point before", "\"survey\":\"no answer\"");
    }
  }

  void report(const char *type, const std::string &what, const std::string &fields) {
    if (quiet_) return;
    char head[64];
    const double t = (host_clock_now_ns() - t0_ns_) / 1e9;
    if (json_) {
      std::snprintf(head, sizeof head, "{\"time\":%.6f,", t);
      emit(head + fields + "}\n");
    } else {
      std::snprintf(head, sizeof head, " %-13s +%.3fs  ", type, t);
      emit(head + what + "\n");
    }
  }

  const bool json_, quiet_;
  const uint64_t t0_ns_;
};

// Prints each event, one line per touch and per frame (or one JSON object per event), and
// gives every touch a state from the touches of the frame before: down, motion or up.
class EventPrinter {
 public:
  EventPrinter(bool json, bool quiet) : json_(json), quiet_(quiet) {}
  long events = 0, touches = 0;

  void print(const sTouchEvent &ev, double t) {
    std::string out;
    if (ev.frameID == ORVA_STOP_EVENT_FRAME_ID) {
      out = json_ ? json_stop(t) : text_stop(t);
    } else {
      ++events;
      out = json_ ? json_event(ev, t) : text_event(ev, t);
    }
    if (!quiet_) emit(out);
  }

 private:
  using Touches = std::map<int32_t, OrvaTouchPoint>;

  static std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2))) {
    char b[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(b, sizeof b, f, ap);
    va_end(ap);
    return b;
  }
  static std::string head(const char *type, double t, uint32_t frame) {
    return fmt(" %-13s +%.3fs  frame %-6u", type, t, frame);
  }
  static std::string point(const OrvaTouchPoint &p) {
    std::string s = fmt("  id %d  x %d  y %d  major %d  minor %d  orientation ", p.id, p.x, p.y, p.major, p.minor);
    s += p.hasOrientation ? fmt("%d", p.orientation) : std::string("-");
    if (p.bStylus) s += "  stylus";
    return s;
  }
  // The frame's touches against the ones before it.
  struct Step {
    std::vector<std::pair<const char *, OrvaTouchPoint>> changes;
  };
  Step step(const OrvaTouchFrame &f) {
    Step s;
    Touches now;
    const int32_t n = std::clamp<int32_t>(f.numTouch, 0, ORVA_MAX_TOUCH_POINTS);
    for (int32_t i = 0; i < n; ++i) now[f.pt[i].id] = f.pt[i];
    for (const auto &was : active_)
      if (!now.count(was.first)) s.changes.emplace_back("up", was.second);
    for (const auto &p : now) {
      const bool down = !active_.count(p.first);
      if (down) ++touches;
      s.changes.emplace_back(down ? "down" : "motion", p.second);
    }
    active_ = now;
    return s;
  }
  static const char *text_type(const char *state) {
    return std::strcmp(state, "down") == 0 ? "TOUCH_DOWN" : std::strcmp(state, "up") == 0 ? "TOUCH_UP" : "TOUCH_MOTION";
  }

  std::string text_event(const sTouchEvent &ev, double t) {
    const sTouchOutput &o = ev.sTouchOutput;
    if (o.numFrame < 0) return head("TOUCH_FRAME", t, ev.frameID) + "  more than 20 frames\n";
    std::string s;
    const int frames = std::min(o.numFrame, ORVA_MAX_FRAMES_PER_EVENT);
    for (int k = 0; k < frames; ++k) {
      const OrvaTouchFrame &f = o.frame[k];
      for (const auto &c : step(f).changes) {
        s += head(text_type(c.first), t, ev.frameID);
        s += std::strcmp(c.first, "up") == 0 ? fmt("  id %d  x %d  y %d", c.second.id, c.second.x, c.second.y)
                                             : point(c.second);
        s += "\n";
      }
      const int n = std::clamp<int32_t>(f.numTouch, 0, ORVA_MAX_TOUCH_POINTS);
      s += head("TOUCH_FRAME", t, ev.frameID);
      if (frames > 1) s += fmt("  %d/%d", k + 1, frames);
      s += n == 0 ? std::string("  no touch") : fmt("  %d touch%s", n, n == 1 ? "" : "es");
      if (f.isDropFrame) s += "  dropped";
      s += "\n";
    }
    return s;
  }
  std::string text_stop(double t) {
    std::string s;
    for (const auto &was : active_)
      s += fmt(" %-13s +%.3fs  %-12s  id %d  x %d  y %d\n", "TOUCH_UP", t, "", was.second.id, was.second.x,
               was.second.y);
    active_.clear();
    return s + fmt(" %-13s +%.3fs\n", "TOUCH_STOP", t);
  }

  static std::string json_point(const char *state, const OrvaTouchPoint &p) {
    return fmt("{\"id\":%d,\"state\":\"%s\",\"x\":%d,\"y\":%d,\"major\":%d,\"minor\":%d,\"orientation\":%d,"
               "\"hasOrientation\":%s,\"stylus\":%s}",
               p.id, state, p.x, p.y, p.major, p.minor, p.orientation, p.hasOrientation ? "true" : "false",
               p.bStylus ? "true" : "false");
  }
  std::string json_event(const sTouchEvent &ev, double t) {
    const sTouchOutput &o = ev.sTouchOutput;
    std::string s = fmt("{\"time\":%.6f,\"frame\":%u,", t, ev.frameID);
    if (o.numFrame < 0) return s + "\"overflow\":true,\"frames\":[]}\n";
    s += "\"frames\":[";
    const int frames = std::min(o.numFrame, ORVA_MAX_FRAMES_PER_EVENT);
    for (int k = 0; k < frames; ++k) {
      const OrvaTouchFrame &f = o.frame[k];
      s += fmt("%s{\"dropped\":%s,\"hasTouch\":%s,\"touches\":[", k ? "," : "", f.isDropFrame ? "true" : "false",
               f.hasTouch ? "true" : "false");
      bool first = true;
      for (const auto &c : step(f).changes) {
        s += (first ? "" : ",") + json_point(c.first, c.second);
        first = false;
      }
      s += "]}";
    }
    return s + "]}\n";
  }
  std::string json_stop(double t) {
    std::string s = fmt("{\"time\":%.6f,\"stop\":true,\"touches\":[", t);
    bool first = true;
    for (const auto &was : active_) {
      s += (first ? "" : ",") + json_point("up", was.second);
      first = false;
    }
    active_.clear();
    return s + "]}\n";
  }

  const bool json_, quiet_;
  Touches active_;
};

// ---------------------------------------------------------------- scoring (--score)

const double kScoreRadiusMm = 8.0;

// The display the stack reports in, and its touch-down time, from the configuration image's
// touch-processing settings.
bool configured_geometry(score::Geometry *g, double *touch_down_ms) {
  ParserInstance *parser = nullptr;
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  std::unique_ptr<vexa_config> c(new vexa_config);
  bool loaded = false;
  if (ParserCreateInstance(&parser, default_config_image, default_config_size) == 0 &&
      ParserGetSubPktTable(parser, &table, &count) == 0) {
    for (uint32_t i = 0; i < count && !loaded; ++i)
      if (table[i].id == 0xC100u) loaded = vexa_init_config(c.get(), table[i].payload, table[i].size) == 0;
  }
  ParserDestroyInstance(parser);
  if (!loaded) return false;
  const vexa_cfg_geometry &k = c->geometry;
  g->display_w_px = k.displayX;
  g->display_h_px = k.displayY;
  g->sensor_w_mm = k.cols * k.sensorPitchX / 1000.0;
  g->sensor_h_mm = k.rows * k.sensorPitchY / 1000.0;
  *touch_down_ms = c->debounce.touchDownNormal / 1000.0;
  return g->display_w_px > 0 && g->display_h_px > 0 && g->sensor_w_mm > 0 && g->sensor_h_mm > 0;
}

// The touches of the latest event (its last frame), handed from the event thread to the loop
// that steps the panel; the loop scores each scan with what the stack reported for it.
class LatestTouches {
 public:
  void put(const sTouchEvent &ev) {
    if (ev.frameID == ORVA_STOP_EVENT_FRAME_ID || ev.sTouchOutput.numFrame < 1) return;
    const OrvaTouchFrame &f = ev.sTouchOutput.frame[std::min(ev.sTouchOutput.numFrame, ORVA_MAX_FRAMES_PER_EVENT) - 1];
    std::lock_guard<std::mutex> lk(m_);
    points_.clear();
    for (int32_t i = 0; i < std::clamp<int32_t>(f.numTouch, 0, ORVA_MAX_TOUCH_POINTS); ++i)
      points_.push_back({f.pt[i].id, static_cast<double>(f.pt[i].x), static_cast<double>(f.pt[i].y)});
    dropped_ = f.isDropFrame != 0;
    ++seq_;
  }
  // The touches reported since the last take; none when no event came.
  std::vector<score::Point> take(bool *dropped) {
    std::lock_guard<std::mutex> lk(m_);
    *dropped = false;
    if (seq_ == taken_) return {};
    taken_ = seq_;
    *dropped = dropped_;
    return points_;
  }

 private:
  std::mutex m_;
  std::vector<score::Point> points_;
  bool dropped_ = false;
  long seq_ = 0, taken_ = 0;
};

int fail(const char *what, int result) {
  std::fprintf(stderr, "touchsim: %s failed (%d)\n", what, result);
  return 1;
}

int run_events(const Options &opt, const Run &run) {
  const auto real_start = std::chrono::steady_clock::now();
  std::unique_ptr<score::Scorer> scorer;
  if (opt.score) {
    score::Options so;
    const sim::PanelConfig &p = run.sc.panel;
    so.truth = {p.display_w, p.display_h, p.rx * p.pitch_mm, p.tx * p.pitch_mm};
    double touch_down_ms = 0;
    if (!configured_geometry(&so.reported, &touch_down_ms)) {
      std::fprintf(stderr, "touchsim: the configuration image has no display to score in\n");
      return 1;
    }
    so.match_radius_mm = kScoreRadiusMm;
    // The touch-down time, and the first frame every new touch is held back for (below).
    so.debounce_ms = touch_down_ms;
    scorer.reset(new score::Scorer(so));
  }
  sim::Rig rig(rig_options(opt, run));
  const uint64_t t0_ns = rig.start_ns();
  if (scorer) {
    score::Options so = scorer->options();
    so.debounce_ms += 2 * rig.scan_period_ns() / 1e6;
    scorer.reset(new score::Scorer(so));
  }
  LatestTouches latest;
  // Console commands alone: the stack runs for them only, without events or a summary.
  const bool commandsOnly = (!opt.commands.empty() || opt.production_test) && !opt.scenario_given &&
                            opt.replay.empty() && opt.frames < 0 && opt.seconds <= 0;
  LogCounts counts(opt.json, opt.quiet || commandsOnly, t0_ns);
  pym_host_set_log_observer(LogCounts::observe, &counts);

  // The client's side: a connection, the framework opened, configured, initialised, started.
  uint64_t conn = 0;
  uint32_t fwk = 0;
  int r = touch_client_open_service(&conn);
  if (r != 0) return fail("opening the connection", r);
  bool opened = false, initialised = false, started = false;
  auto close_all = [&] {
    if (started) touch_client_ORVA_Stop(conn, fwk);
    if (initialised) touch_client_ORVA_DeInit(conn, fwk);
    if (opened) touch_client_ORVA_CloseSys(conn, fwk);
    touch_client_close(conn);
    pym_host_set_log_observer(nullptr, nullptr);
    rig.stop();
  };
  OrvaOpenParam op{0};
  OrvaInitParam ip{0};
  uint32_t bitmap = 0;
  if ((r = touch_client_ORVA_OpenSys(conn, &op, &fwk)) != 0) {
    close_all();
    return fail("ORVA_OpenSys", r);
  }
  opened = true;
  if ((r = touch_client_ORVA_SetParams(conn, fwk, default_config_image, default_config_size, &bitmap)) != 0 ||
      bitmap != 0) {
    close_all();
    std::fprintf(stderr, "touchsim: the configuration image was refused (sub-packets 0x%x)\n", bitmap);
    return fail("ORVA_SetParams", r);
  }
  if ((r = touch_client_ORVA_Init(conn, fwk, &ip)) != 0) {
    close_all();
    return fail("ORVA_Init", r);
  }
  initialised = true;
  if (opt.json && !commandsOnly)
    std::printf("{\"touchsim\":{\"source\":\"%s\",\"profile\":\"%s\",\"rev\":%d,\"tx\":%d,\"rx\":%d,\"time\":\"%s\"}}\n",
                run.source.c_str(), sim::panel_profile_name(run.sc.panel.profile), opt.rev, run.sc.panel.tx,
                run.sc.panel.rx, opt.realtime ? "real" : "virtual");
  else if (!commandsOnly)
    std::printf("touchsim: %s, %s panel, panel revision %d, %d x %d lines, %s time\n", run.source.c_str(),
                sim::panel_profile_name(run.sc.panel.profile), opt.rev, run.sc.panel.tx, run.sc.panel.rx,
                opt.realtime ? "real" : "virtual");
  std::fflush(stdout);
  if ((r = touch_client_ORVA_Start(conn, fwk)) != 0) {
    close_all();
    return fail("ORVA_Start", r);
  }
  started = true;

  // The events, fetched on a thread of their own until the stop event (or de-initialisation).
  EventPrinter printer(opt.json, opt.quiet || commandsOnly);
  std::atomic<pid_t> fetcher_tid{0};
  std::thread fetcher([&] {
    pthread_setname_np(pthread_self(), kEventThread);
    fetcher_tid = sim::this_thread_id();
    for (;;) {
      Calyx_Touch_TouchEvent ev;
      Calyx_Touch_LogInfo info;
      const int got = touch_client_ORVA_GetTouchEvent(conn, fwk, &ev, &info);
      if (got == ORVA_EXIT) return;
      if (got != 0) {
        std::fprintf(stderr, "touchsim: ORVA_GetTouchEvent failed (%d)\n", got);
        return;
      }
      printer.print(ev.sTouchEvent, (host_clock_now_ns() - t0_ns) / 1e9);
      if (scorer) latest.put(ev.sTouchEvent);
      if (ev.sTouchEvent.frameID == ORVA_STOP_EVENT_FRAME_ID) return;
    }
  });
  while (fetcher_tid == 0) std::this_thread::yield();

  const sim::Bu21150 &chip = rig.chip();
  int commandFailures = 0;
  auto run_commands = [&] {
    if (!opt.commands.empty()) commandFailures = touchsim::run_console_commands(conn, fwk, opt.commands, opt.json, stdout);
  };
  auto done = [&] {
    return commandsOnly || host_clock_now_ns() - t0_ns >= run.run_ns ||
           (opt.frames >= 0 && chip.stats().frames >= static_cast<uint64_t>(opt.frames));
  };
  int testStatus = 0;
  if (opt.realtime) {
    run_commands();
    if (opt.production_test) testStatus = touchsim::run_production_test(conn, fwk, opt.json, stdout, nullptr);
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } else {
    // One scan period at a time, each once the stack has handed on the scan before it.
    bool warned = false;
    auto settle = [&] {
      if (!sim::wait_stack_quiet({fetcher_tid.load()}, kSettleMs) && !warned) {
        std::fprintf(stderr, "touchsim: the stack did not settle within %d ms; stepping on\n", kSettleMs);
        warned = true;
      }
    };
    settle();
    run_commands();
    // The test needs frames: the panel scans on while the command waits.
    if (opt.production_test)
      testStatus = touchsim::run_production_test(conn, fwk, opt.json, stdout, [&] {
        host_clock_advance_ns(rig.scan_period_ns());
        settle();
      });
    uint64_t scanned = chip.stats().frames;
    while (!done()) {
      host_clock_advance_ns(rig.scan_period_ns());
      settle();
      // Each new scan against the contacts the panel showed it.
      if (scorer && chip.stats().frames != scanned) {
        scanned = chip.stats().frames;
        bool dropped = false;
        const std::vector<score::Point> reports = latest.take(&dropped);
        std::vector<score::Point> truth;
        for (const sim::TrueContact &c : rig.panel()->truth(host_clock_now_ns() - t0_ns))
          if (sim::contact_is_touch(c.kind)) truth.push_back({c.id, c.x_px, c.y_px});
        scorer->frame((host_clock_now_ns() - t0_ns) / 1e6, truth, reports, dropped);
      }
    }
  }
  const long frames = static_cast<long>(chip.stats().frames);
  const double panel_ms = (host_clock_now_ns() - t0_ns) / 1e6;
  r = touch_client_ORVA_Stop(conn, fwk);
  started = false;
  if (r != 0) std::fprintf(stderr, "touchsim: ORVA_Stop failed (%d)\n", r);
  // The fetcher ends with the stop event, or with the exit of de-initialisation.
  if (r == 0) fetcher.join();
  close_all();
  initialised = opened = false;
  if (fetcher.joinable()) fetcher.join();

  const double real_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
  if (commandsOnly) return commandFailures == 0 && testStatus == 0 && r == 0 ? 0 : 1;
  if (opt.json)
    std::printf("{\"summary\":{\"frames\":%ld,\"events\":%ld,\"touches\":%ld,\"dropped\":%ld,\"restarts\":%ld,"
                "\"idle\":%ld,\"wakeups\":%ld,\"surveys\":%ld,\"panelMs\":%.1f,\"realS\":%.3f}}\n",
                frames, printer.events, printer.touches, counts.dropped.load(), counts.restarts.load(),
                counts.idles.load(), counts.wakeups.load(), counts.surveys.load(), panel_ms, real_s);
  else
    std::printf("summary: %ld frames in %.1f ms of panel time, %ld events, %ld touches, %ld dropped frames, "
                "%ld AFE restarts, %ld idle entries, %ld wake-ups, %ld frequency surveys\n"
                "         %.3f s of real time (%.0f frames/s)\n",
                frames, panel_ms, printer.events, printer.touches, counts.dropped.load(), counts.restarts.load(),
                counts.idles.load(), counts.wakeups.load(), counts.surveys.load(), real_s,
                real_s > 0 ? frames / real_s : 0.0);
  if (scorer) {
    const score::Figures f = scorer->figures();
    if (opt.json)
      std::printf("{\"score\":%s}\n", score::format_json(f).c_str());
    else
      std::printf("%s%s\n", score::format_table(f).c_str(), score::format_summary(f).c_str());
  }
  return frames > 0 && r == 0 && commandFailures == 0 && testStatus == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  Options opt;
  if (!parse(argc, argv, &opt)) return 2;
  if (opt.hal && (!opt.commands.empty() || opt.production_test)) {
    std::fprintf(stderr, "touchsim: --command and --production-test run on the stack, not with --hal\n");
    return 2;
  }

  Run run;
  sim::Scenario &sc = run.sc;
  if (opt.replay.empty() || opt.scenario_given) {
    if (!sim::builtin_scenario(opt.scenario, &sc)) {
      std::string err;
      if (!sim::load_scenario(opt.scenario, &sc, &err)) {
        std::fprintf(stderr, "touchsim: no built-in scenario and no scenario file %s (%s)\n",
                     opt.scenario.c_str(), err.c_str());
        return 2;
      }
    }
  }
  // The production test on its own runs on the untouched panel, as on a test line.
  if (opt.production_test && !opt.scenario_given && opt.replay.empty()) sc.contacts.clear();
  if (!opt.replay.empty()) {
    run.recording = std::make_shared<sim::Replay>();
    std::string err;
    if (!run.recording->load(opt.replay, &err)) {
      std::fprintf(stderr, "touchsim: cannot play %s: %s\n", opt.replay.c_str(), err.c_str());
      return 2;
    }
    if (run.recording->rows != sc.panel.tx || run.recording->cols != sc.panel.rx) {
      std::fprintf(stderr, "touchsim: cannot play %s: it was recorded on %d x %d lines, the panel has %d x %d\n",
                   opt.replay.c_str(), run.recording->rows, run.recording->cols, sc.panel.tx, sc.panel.rx);
      return 2;
    }
    sc.contacts.clear();
    sc.duration_ms = run.recording->frames.size() * (run.recording->interval_us / 1000.0);
  }
  if (opt.score) {
    const char *why = opt.hal        ? "it scores the touch events, which --hal does not show"
                      : opt.realtime ? "it needs virtual time, one scan after the other"
                      : run.recording && !run.recording->has_truth ? "the recording carries no true contacts"
                                                                   : nullptr;
    if (why) {
      std::fprintf(stderr, "touchsim: cannot score: %s\n", why);
      return 2;
    }
  }
  run.run_ms = opt.seconds > 0 ? opt.seconds * 1000.0 : sc.duration_ms;
  run.run_ns = static_cast<uint64_t>(run.run_ms * 1e6);
  char b[512];
  if (run.recording)
    std::snprintf(b, sizeof b, "recording %s (%zu frames %u us apart, %s true contacts, %.0f ms)", opt.replay.c_str(),
                  run.recording->frames.size(), run.recording->interval_us,
                  run.recording->has_truth ? "with" : "without", run.run_ms);
  else
    std::snprintf(b, sizeof b, "scenario %s (%zu contacts, %.0f ms)", sc.name.c_str(), sc.contacts.size(), run.run_ms);
  run.source = b;
  return opt.hal ? run_hal_view(opt, run) : run_events(opt, run);
}
