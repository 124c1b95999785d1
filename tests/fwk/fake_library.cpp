/* The fake touch-processing library: the entry points the framework calls (the algorithm
 * adapter's recorded, with scripted output; the console's refused). Defining all of them keeps
 * the real library's interface unit out of the test's link, whichever framework units a suite
 * pulls in; the configuration loader is the real one. */
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "fwk_doubles.h"
#include "vexa.h"

namespace fake {
/* Of fwk_doubles.cpp: counts the call and answers whether it must fail. */
int library_step(Op op);
}

namespace {

// Guards the recorded calls, the script, the hook and the sizes below, since tests set and read
// them while the frame thread runs. It is a different mutex from the one in fwk_doubles.cpp, and
// no function here holds it while calling library_step.
std::mutex g_m;
fake::LibraryCalls g_calls;
std::deque<vexa_output_area> g_script;
std::function<void()> g_hook;
uint32_t g_packetSize = 0;
int g_rows = 0, g_cols = 0;
// Lends its address as the opaque context handle; its value is never read or written here.
int g_contextObject;

vexa_context *the_context() { return reinterpret_cast<vexa_context *>(&g_contextObject); }

}  // namespace

namespace fake {

void reset_library() {
  std::lock_guard<std::mutex> lk(g_m);
  g_calls = LibraryCalls();
  std::memset(&g_calls.last, 0, sizeof g_calls.last);
  std::memset(&g_calls.lastInput, 0, sizeof g_calls.lastInput);
  g_script.clear();
  g_hook = nullptr;
  g_packetSize = 0;
  g_rows = g_cols = 0;
}

void set_packet_size(uint32_t bytes) {
  std::lock_guard<std::mutex> lk(g_m);
  g_packetSize = bytes;
}

// Returns a copy, so a test can inspect it while frames keep arriving. The pointers inside, such
// as lastSeed, still refer to the framework's memory.
LibraryCalls library() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_calls;
}

void push_output(const vexa_output_area &area) {
  std::lock_guard<std::mutex> lk(g_m);
  g_script.push_back(area);
}

// The counts are stored as asked even when the loops stop at the array limits. output(1, 2) gives
// one frame with id 1 at (100, 50) and id 2 at (200, 100); whatever is not set here stays zero.
vexa_output_area output(int frames, int touches, bool dropped) {
  vexa_output_area a;
  std::memset(&a, 0, sizeof a);
  a.output.numFrames = frames;
  for (int k = 0; k < std::min(frames, VEXA_MAX_OUTPUT_FRAMES); ++k) {
    vexa_output_frame &f = a.output.frames[k];
    f.isDropFrame = dropped ? 1 : 0;
    f.hasTouch = touches > 0 ? 1 : 0;
    f.numTouch = touches;
    for (int i = 0; i < std::min(touches, VEXA_MAX_OUTPUT_TOUCHES); ++i) {
      f.touches[i].id = i + 1;
      f.touches[i].x = 100 * (i + 1);
      f.touches[i].y = 50 * (i + 1);
    }
  }
  return a;
}

void on_process(std::function<void()> hook) {
  std::lock_guard<std::mutex> lk(g_m);
  g_hook = std::move(hook);
}

}  // namespace fake

extern "C" {

// A scripted failure returns before anything is recorded, so inits counts successes while
// fake::calls(AlgoInit) counts failed attempts as well.
int32_t vexa_init(vexa_config *config, vexa_context **handle) {
  if (fake::library_step(fake::AlgoInit)) return -1;
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls.inits;
  g_calls.last = *config;
  // Kept for the delta fill in vexa_process_frame; vexa_set_config leaves them as they are.
  g_rows = config->geometry.rows;
  g_cols = config->geometry.cols;
  *handle = the_context();
  return 0;
}

int32_t vexa_destroy(vexa_context *, uint32_t) {
  if (fake::library_step(fake::AlgoDeInit)) return -1;
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls.destroys;
  return 0;
}

int32_t vexa_reset(vexa_context *) {
  if (fake::library_step(fake::AlgoReset)) return -1;
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls.resets;
  return 0;
}

int32_t vexa_resume(vexa_context *, void *, uint64_t, int16_t *seed) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls.resumes;
  g_calls.lastSeed = seed;
  return 0;
}

int32_t vexa_suspend(vexa_context *, uint64_t) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls.suspends;
  return 0;
}

int32_t vexa_set_config(vexa_context *, vexa_config *config) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls.sets;
  g_calls.last = *config;
  return 0;
}

int32_t vexa_get_visualization_packet_size(vexa_context *context) {
  std::lock_guard<std::mutex> lk(g_m);
  return context ? static_cast<int32_t>(g_packetSize) : -1;
}

int32_t vexa_set_visualization_mask(vexa_context *context, uint32_t mask) {
  if (!context) return -1;
  std::lock_guard<std::mutex> lk(g_m);
  g_calls.mask = mask;
  return 0;
}

/* The console's: the fake knows no command and no version. */
int32_t vexa_exec_command(vexa_context *, uint32_t, int32_t, char *, uint32_t, uint32_t *length) {
  if (length != nullptr) *length = 0;
  return VEXA_FAIL;
}

int32_t vexa_get_version(uint32_t *, uint32_t *, uint32_t *) { return VEXA_FAIL; }

int32_t vexa_process_frame(vexa_context *, const vexa_frame_input *in, vexa_frame_output *out,
                           vexa_visualization *viz) {
  // The hook is copied under the lock and runs after its release, so it can call library() or
  // push_output() without deadlocking on the non-recursive mutex.
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lk(g_m);
    ++g_calls.frames;
    g_calls.lastInput = *in;
    /* The whole sample buffer: 2,048 samples. */
    if (in->samples) g_calls.lastSamples.assign(in->samples, in->samples + 2048);
    g_calls.lastHadDelta = viz && viz->deltaFrame;
    g_calls.lastHadPacket = viz && viz->packet;
    // The caller's output has to be the start of a whole vexa_output_area, because both branches
    // below assign the full area, not just the frame output.
    vexa_output_area *area = reinterpret_cast<vexa_output_area *>(out);
    if (!g_script.empty()) {
      *area = g_script.front();
      g_script.pop_front();
    } else {
      *area = fake::output(1, 1);
      // The frame id in x lets a test match an output to the input that produced it.
      area->output.frames[0].touches[0].x = static_cast<int32_t>(in->frameId);
    }
    // Row-major, with the row as the value: with 40 columns, row 2, column 5 is index 85 and holds
    // 2. The buffer needs rows times columns entries, as given to vexa_init.
    if (viz && viz->deltaFrame)
      for (int r = 0; r < g_rows; ++r)
        for (int c = 0; c < g_cols; ++c) viz->deltaFrame[r * g_cols + c] = static_cast<int16_t>(r);
    hook = g_hook;
  }
  if (hook) hook();
  return 0;
}

}  // extern "C"
