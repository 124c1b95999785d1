// Test doubles of the two user cases' adapters (they take the place of the weak stand-ins):
// each records its call, answers the programmed result and keeps copies of what it was
// handed. The per-frame ones count their calls, so a test can wait for the engine thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aueInf.h"

namespace fakeuc {

constexpr uint32_t kStroke = AUE_UC_STROKE;
constexpr uint32_t kHandBio = AUE_UC_HANDBIO;

struct Seen {
  AueStrokeRunInput strokeInput{};
  AueStrokeLiveInput live{};
  AueStrokeSample sample{};
  AueStrokeData ttw{};
  AueHbRunInput hbInput{};
  std::vector<int16_t> rawFrame;  // the first samples of the raw frame the hand run saw
  AueModelBufferInfo modelBuffer{};
  AueStrokeData detect{};
  uint32_t trngSamples = 0;
  uint32_t code = 0;
  AueConfig config{};
};

// Back to defaults: every operation answers 0, init hands out a context, strokeProc reports
// nothing (1), hbProc and hbTrng ask for more frames (3); the stroke model is 7,520 x 1.
void reset();
// Answers.
void set_result(uint32_t r);                 // every command-level operation
void set_init_result(uint32_t uc, uint32_t r);
void set_stroke_proc(uint32_t r, const AueStrokeEvent &ev);
void set_hb_run(uint32_t r, uint16_t status, uint8_t profileIndex);
void set_model_size(uint32_t uc, uint32_t size, uint32_t count);
// Names of the calls so far, in order ("strokeInit", "hbProc", ...).
std::vector<std::string> calls();
size_t count(const std::string &fn);
Seen seen();
// Blocks until fn has been called at least n times in all.
void wait_calls(const std::string &fn, size_t n);
// User-case contexts alive.
int live_contexts();

}  // namespace fakeuc
