/* Labelled blobs for the finger-count classifier, made on the simulated panel: seeded
 * episodes of one to four fingers go through the touch-processing library, and every blob the
 * classifier boxes at the lowest labelling level is kept with the number of true contacts it
 * holds. */
#ifndef FINGERCOUNT_DATA_H
#define FINGERCOUNT_DATA_H

#include <cstdint>
#include <functional>
#include <vector>

#include "sim_panel.h"
#include "vexa_config.h"
#include "vexa_context.h"

namespace fingercount {

/* splitmix64: one step of the generator every seeded draw of the trainer comes from. */
inline uint64_t splitmix64(uint64_t &state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

/* What an episode puts on the panel. A palm is one contact, so its blobs are 1-finger blobs. */
enum EpisodeKind { ONE_FINGER = 0, PALM = 1, TWO_FINGERS = 2, THREE_FINGERS = 3, FOUR_FINGERS = 4, KINDS = 5 };

/* One blob as the classifier boxed it. */
struct Blob {
  int fingers = 0;                /* true contacts inside, 1..4 (more count as 4) */
  int kind = 0;                   /* EpisodeKind of its episode */
  int episode = 0;
  uint32_t height = 0, width = 0; /* box, nodes */
  uint32_t maxima = 0;            /* strong maxima, as the classifier counts them */
  bool scored = false;            /* passes the classifier's own test for scoring */
  double separation_mm = 0;       /* two-finger episodes: distance of the two contacts */
  std::vector<int32_t> values;    /* height x width, Q4 delta, 0 outside the blob */
};

/* The training set of the model in the default configuration. */
constexpr uint64_t kDefaultSeed = 29;
constexpr int kDefaultEpisodes = 80;

struct DataOptions {
  uint64_t seed = kDefaultSeed;
  int episodes[KINDS] = {kDefaultEpisodes, kDefaultEpisodes, kDefaultEpisodes, kDefaultEpisodes,
                         kDefaultEpisodes}; /* per kind */
  int frames = 24;                    /* touched frames per episode */
};

/* Runs the episodes through the library on `config` (its classifier settings are replaced by
 * ones that box every blob) and returns the blobs, in episode and frame order. */
std::vector<Blob> generate(const DataOptions &options, const vexa_config &config);

/* Untouched frames before the contacts come down, as in the built-in scenarios. */
constexpr int kUntouchedFrames = 6;

/* Every touched frame of play(): its number from 0, the library after it, its output and the
 * true contacts. */
using FrameFn = std::function<void(int, const vexa_context &, const vexa_frame_output &,
                                   const std::vector<sim::TrueContact> &)>;

/* Scans the scenario on the simulated panel at 60 Hz and runs the frames through the library
 * on `config`: kUntouchedFrames untouched, then `frames` touched ones. False when the library
 * cannot be created. */
bool play(const sim::Scenario &scenario, const vexa_config &config, int frames, const FrameFn &each);

/* Fingers held still from the first touched frame on. */
struct HeldContact {
  double x_mm, y_mm, size_mm;
};
sim::Scenario held_contacts(const std::vector<HeldContact> &contacts, uint64_t seed, int frames);

}  // namespace fingercount

#endif
