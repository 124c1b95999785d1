/* Test doubles of the framework's neighbours: a fake AFE controller with a frame source that
 * the frame loop fetches from, and a fake touch-processing library with scripted output
 * (fake_library.cpp). The framework itself, its frame loop, its algorithm adapter and its log
 * packet writer are the real ones. */
#ifndef FWK_DOUBLES_H
#define FWK_DOUBLES_H

#include <cstdint>
#include <functional>
#include <vector>

#include "orva_handle.h"
#include "vexa.h"

namespace fake {

/* AlgoInit, AlgoDeInit and AlgoReset are the library's vexa_init, vexa_destroy and
 * vexa_reset. */
enum Op { AfeOpen, AfeClose, AfeInit, AfeDeInit, AfeStart, AfeStop, AlgoInit, AlgoDeInit, AlgoReset, OpCount };

/* Everything back to defaults; the frame source is stopped. */
void reset();
/* The next call of op fails. */
void fail(Op op);
int calls(Op op);

/* Geometry the fake AFE reports at Init, and the library's visualisation packet size. */
void set_geometry(int rows, int cols, int noiseUnits, uint32_t visSize);

/* ---- the frame source behind OrvaAfe_GetFrame ---- */

/* One fetch result. The default frame is a mutual frame of the operating point in effect. */
struct Frame {
  uint8_t status = 0; /* framework status of the fetch */
  uint32_t flags = 0;
  uint16_t scanMode = 2;
  int16_t freqIdx = 0;
  int16_t fsFrameCount = -1;
  uint8_t testMode = 1;
  std::vector<int16_t> image; /* copied into the frame's image when not empty */
  std::vector<int16_t> noise; /* copied into its noise rows when not empty */
};
/* Results the next fetches hand out, in order, before default frames again. */
void push_frame(const Frame &frame);
/* Runs on the frame thread as a fetch returns, holding no framework lock. */
void on_fetch(std::function<void(OrvaHandle *, const Frame &)> hook);

/* Fetches the source may still answer; with unlimited on, every fetch is answered, one per
 * millisecond of virtual time; with ready on, at once (for benchmarks). */
void add_frames(int n);
void set_unlimited(bool on);
void set_ready(bool on);
/* The status of a fetch that a stop ends or that finds the AFE stopped: 5 (suspended) by
 * default, or 1 as a stopped AFE answers every fetch. */
void set_stop_status(uint8_t status);
/* Waits until n fetch results have gone through a whole pass (the frame loop has come back
 * for the next frame), counted since reset. */
void wait_frames(uint64_t n);
uint64_t frames();
/* Fetch calls, answered or not. */
uint64_t fetches();
/* Events the frame loop dropped because the client's queue was full. */
uint64_t dropped();

/* The operating point OrvaAfe_GetAFEHALOpt reports, and its failures. */
void set_op_point(const afe_hal_op_pt &point);
afe_hal_op_pt op_point();
void fail_op_read(int n);
/* OrvaAfe_GetParam of this parameter fails. */
void fail_param(uint32_t id);
int op_updates();

/* ---- mode transitions, idle frames and operating points of the fake controller ---- */

/* The modes OrvaAfe_TransitToAFE was asked for, in order. */
std::vector<uint32_t> transitions();
/* The next n requests of this mode fail (result 1). */
void fail_transition(uint32_t mode, int n);
/* Results the next mode-8 requests give, in order (default 0). */
void push_inspection_result(uint32_t result);
/* Whether the controller offers the idle scan (default yes). */
void set_self_cap(bool offered);
/* Frames handed to the idle detector. */
int idle_frames();
/* Calls of OrvaAfe_ForceGetBaseline, and its next n failures (the real one then marks the
 * controller's mode invalid). A fetched baseline is every sample kDetectorBaseline. */
const int16_t kDetectorBaseline = 77;
int baseline_fetches();
void fail_baseline(int n);
/* Points applied with OrvaAfe_SetAFEHALOpt, in order; an applied point is in effect at once. */
std::vector<afe_hal_op_pt> applied();
void fail_apply(int n);
/* Point searches by scan mode, interval and index; the next n fail. */
void fail_find(int n);
/* The request blocks handed to OrvaAfe_StartFreqShift (seven words each). The fake refuses
 * what the HAL refuses (count 0 or above 4, an index of 4 or more), and the next n calls. */
std::vector<std::vector<uint16_t>> shifts();
void fail_shift(int n);

/* The next frame's lines do not fit its buffers, so the log packet writer refuses it. */
void fail_packet();

/* Micro-image votes seen by the driver stand-in (1 enter, 0 exit) and vote-client opens. */
std::vector<int> votes();
int uimage_opens();

/* ---- the touch-processing library (fake_library.cpp) ---- */

struct LibraryCalls {
  int inits = 0, sets = 0, destroys = 0, resets = 0, resumes = 0, suspends = 0, frames = 0;
  vexa_config last;            /* the record of the last vexa_init or vexa_set_config */
  vexa_frame_input lastInput;  /* of the last vexa_process_frame */
  std::vector<int16_t> lastSamples; /* the whole sample buffer it was handed */
  bool lastHadDelta = false;
  bool lastHadPacket = false;
  uint32_t mask = 0;
  const int16_t *lastSeed = nullptr; /* of the last vexa_resume */
};
LibraryCalls library();

/* Outputs (and requests) the next frames produce, in order. Afterwards every frame produces
 * the default: one frame with touch id 1 at x = the frame id. The library writes each
 * node's delta as its row index. */
void push_output(const vexa_output_area &area);
/* A frame output with `touches` touches (ids 1.., x = 100 id, y = 50 id) in each of
 * `frames` frames, optionally marked dropped. */
vexa_output_area output(int frames, int touches, bool dropped = false);
/* Runs inside vexa_process_frame, on the frame thread, after the output is written. */
void on_process(std::function<void()> hook);

}  // namespace fake

#endif
