/*
 * Turns simulated touches into labelled blobs. For each episode generate derives a seed, lets
 * place draw the contacts and scenario_of give them times, and has play run the frames through the
 * vexa library. After each touched frame a callback reads the blobs from the live context and
 * labels them with the number of true contacts inside. The classifier's status and likelihoods are
 * fetched without a context argument, so they have to be read before the next frame is processed.
 */
#include "fingercount_data.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "afe_hal_dev_bu21150.h"
#include "afe_hal_postprocess.h"
#include "afe_hal_types.h"
#include "library_setup.h"
#include "sim_panel.h"
#include "vexa.h"
#include "vexa_context.h"
#include "vexa_gmm.h"

namespace fingercount {

namespace {

constexpr int kRows = detection_test::kPanelRows, kCols = detection_test::kPanelCols,
              kNoiseRows = detection_test::kPanelNoiseRows;
const sim::PanelConfig kPanel;
const double kSensorWmm = kPanel.rx * kPanel.pitch_mm, kSensorHmm = kPanel.tx * kPanel.pitch_mm;
/* The stack scans at 60 Hz on the simulated controller. */
constexpr uint64_t kFrameNs = 16666667;
constexpr double kPi = 3.14159265358979323846;

/* The same numbers on every host, unlike the standard distributions. */
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() { return splitmix64(s_); }
  // Keeps the top 53 bits, as many as a double holds exactly, and scales them to a fraction below
  // 1.
  double uniform(double lo, double hi) { return lo + (hi - lo) * (double)(next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t s_;
};

// Depends on nothing but its three arguments, so changing the number of episodes of one kind
// leaves the seeds of the others alone. The + 1 lets kind 0 alter the seed too.
uint64_t episode_seed(uint64_t seed, int kind, int episode) {
  Rng r(seed ^ (0x5bd1e995ull * (uint64_t)(kind + 1)) ^ ((uint64_t)episode << 32));
  return r.next();
}

double px_x(double mm) { return mm / kSensorWmm * kPanel.display_w; }
double px_y(double mm) { return mm / kSensorHmm * kPanel.display_h; }

struct Contact {
  double x0, y0, x1, y1; /* mm, at the first and the last touched frame */
  double size, strength;
  sim::ContactKind kind;
};

/* Contacts of one episode, all drifting together. One finger spans fingertips to flat thumbs;
 * a palm lies flat. Two fingers slide along a line through a common centre from one
 * separation to another (crossing when the signs differ). Three and four lie in a row with a
 * little scatter, as the fingers of one hand. */
std::vector<Contact> place(EpisodeKind kind, Rng &r, double *sep0, double *sep1) {
  std::vector<Contact> f;
  // One drift for all contacts of the episode. Draws are taken in sequence, so adding or removing
  // one changes everything drawn after it.
  const double dx = r.uniform(-12, 12), dy = r.uniform(-8, 8);
  auto contact = [&](double x, double y, double size, sim::ContactKind k) {
    f.push_back(Contact{x, y, x + dx, y + dy, size, r.uniform(0.75, 1.0), k});
  };
  if (kind == ONE_FINGER || kind == PALM) {
    const double x = r.uniform(6, kSensorWmm - 6), y = r.uniform(6, kSensorHmm - 6);
    if (kind == ONE_FINGER) {
      contact(x, y, r.uniform(6.5, 16), sim::ContactKind::Finger);
    } else {
      contact(x, y, r.uniform(15, 40), sim::ContactKind::Palm);
    }
    return f;
  }
  const double a = r.uniform(0, kPi), ca = std::cos(a), sa = std::sin(a);
  if (kind == TWO_FINGERS) {
    *sep0 = r.uniform(-30, 30);
    *sep1 = r.uniform(-30, 30);
    const double x = r.uniform(20, kSensorWmm - 20), y = r.uniform(16, kSensorHmm - 16);
    // The fingers sit half the separation to either side of the centre. With sep0 = 20 and sep1 =
    // -10, the first goes from -10 to +5 mm along the line and the second from +10 to -5, so they
    // cross.
    for (int s = -1; s <= 1; s += 2) {
      const double d = 0.5 * s * *sep0;
      Contact c{x + d * ca, y + d * sa, 0, 0, r.uniform(6.5, 11), r.uniform(0.75, 1.0), sim::ContactKind::Finger};
      c.x1 = x + dx + 0.5 * s * *sep1 * ca;
      c.y1 = y + dy + 0.5 * s * *sep1 * sa;
      f.push_back(c);
    }
    return f;
  }
  const int n = kind == THREE_FINGERS ? 3 : 4;
  const double gap = r.uniform(9, 20);
  const double x = r.uniform(30, kSensorWmm - 30), y = r.uniform(22, kSensorHmm - 22);
  for (int k = 0; k < n; ++k) {
    // Offsets centred on zero: with a gap of 10 mm, three fingers lie at -10, 0 and 10, and four
    // at -15, -5, 5 and 15.
    const double t = (k - 0.5 * (n - 1)) * gap;
    contact(x + t * ca + r.uniform(-2, 2), y + t * sa + r.uniform(-2, 2), r.uniform(6.5, 11),
            sim::ContactKind::Finger);
  }
  return f;
}

sim::Scenario scenario_of(const std::vector<Contact> &contacts, uint64_t seed, int frames) {
  sim::Scenario s;
  s.name = "fingercount";
  s.seed = seed;
  const double down = kUntouchedFrames * kFrameNs / 1e6, end = (kUntouchedFrames + frames) * kFrameNs / 1e6;
  s.duration_ms = end + 20;
  for (const Contact &g : contacts) {
    sim::ContactSpec &c = s.add_contact(g.kind, g.size, g.strength);
    // Starts 1 ms before the first touched frame, so the contact is already there when that frame
    // is scanned. The end point lies one frame period after the last scan.
    c.at(down - 1, px_x(g.x0), px_y(g.y0));
    c.at(end, px_x(g.x1), px_y(g.y1));
  }
  return s;
}

/* The true contacts whose node lies in blob k's mask. */
int contacts_in(const vexa_gmm_internal_obj &obj, int k, const std::vector<sim::TrueContact> &truth) {
  int n = 0;
  for (const sim::TrueContact &t : truth) {
    const int col = (int)std::floor(t.x_px / kPanel.display_w * kCols);
    const int row = (int)std::floor(t.y_px / kPanel.display_h * kRows);
    // Position within the blob's bounding box. It is negative for a contact above or to the left,
    // and the test below must come before the mask is indexed, as the mask covers just the box.
    const int r = row - (int)obj.topRows[k], c = col - (int)obj.leftCols[k];
    if (r < 0 || c < 0 || r >= (int)obj.heights[k] || c >= (int)obj.widths[k]) continue;
    if (obj.labelMasks[k][r * (int)obj.widths[k] + c] != 0) ++n;
  }
  return n;
}

/* The controller's image of one scan as the host hands it on: the four nodes this panel
 * cannot use are mended by the HAL's own step. */
void scan(const sim::Panel &panel, uint64_t t_ns, sim::ScanSignals *sig, int16_t *samples) {
  sim::ScanRequest req;
  req.t_ns = t_ns;
  req.mutual_rows = kRows;
  req.noise_rows = kNoiseRows;
  panel.sample(req, sig);
  std::memcpy(samples, sig->mutual.data(), (size_t)kRows * kCols * sizeof(int16_t));
  // The noise rows follow directly after the mutual rows, so samples must have room for kRows +
  // kNoiseRows rows.
  std::memcpy(samples + kRows * kCols, sig->noise.data(), (size_t)kNoiseRows * kCols * sizeof(int16_t));
  afe_hal_hw_cap cap;
  std::memset(&cap, 0, sizeof cap);
  cap.txLines = kRows;
  cap.rxLines = kCols;
  // The panel's line counts are handed over through this global pointer. It points at a local
  // variable in the meantime, so it has to be put back before returning.
  afe_hal_hw_cap *saved = g_hw_cap;
  g_hw_cap = &cap;
  afe_hal_frame frame;
  std::memset(&frame, 0, sizeof frame);
  frame.pImage = samples;
  afe_hal_dev_set_gains(&frame);
  g_hw_cap = saved;
}

/* A model that boxes and scores every blob alike: one component per class, all zero. */
void boxing_classifier(vexa_config *config) {
  vexa_cfg_gmm &g = config->gmm;
  // Has to come first, since it wipes the fields that are set below.
  std::memset(&g, 0, sizeof g);
  g.enable = 1;
  g.gridSide = 2;
  g.maxOneFingerHeight = g.maxOneFingerWidth = 255;
  for (int m = 0; m < 4; ++m) g.components[m] = 1;
  g.maxBlobs = VEXA_GMM_MAX_BLOBS;
  config->mlp.enable = 0;
}

}  // namespace

bool play(const sim::Scenario &scenario, const vexa_config &config, int frames, const FrameFn &each) {
  const sim::Panel panel(scenario);
  // The library gets its own modifiable copy, which lives until after vexa_destroy; the caller's
  // config is not touched.
  std::unique_ptr<vexa_config> copy(new vexa_config(config));
  std::unique_ptr<vexa_output_area> area(new vexa_output_area());
  std::vector<int16_t> samples((size_t)(kRows + kNoiseRows) * kCols, 0);
  sim::ScanSignals sig;
  vexa_context *ctx = nullptr;
  if (vexa_init(copy.get(), &ctx) != 0) return false;
  // The input points into samples, which is refilled for each frame but not resized.
  vexa_frame_input in = detection_test::mutual_frame_input(samples.data());
  for (int f = 0; f < kUntouchedFrames + frames; ++f) {
    const uint64_t t_ns = (uint64_t)f * kFrameNs;
    scan(panel, t_ns, &sig, samples.data());
    in.timestamp = t_ns / 1000;
    in.frameId = (uint32_t)f + 1;
    vexa_process_frame(ctx, &in, &area->output, nullptr);
    // Untouched frames are processed but not reported, and the index passed on starts at 0 with
    // the first touched one. The callback must copy what it wants to keep, because the context is
    // destroyed below.
    if (f >= kUntouchedFrames) each(f - kUntouchedFrames, *ctx, area->output, panel.truth(t_ns));
  }
  vexa_destroy(ctx, 0);
  return true;
}

std::vector<Blob> generate(const DataOptions &options, const vexa_config &base) {
  std::unique_ptr<vexa_config> config(new vexa_config(base));
  boxing_classifier(config.get());
  std::vector<Blob> blobs;
  for (int kind = 0; kind < KINDS; ++kind) {
    for (int e = 0; e < options.episodes[kind]; ++e) {
      const uint64_t seed = episode_seed(options.seed, kind, e);
      Rng r(seed);
      double sep0 = 0, sep1 = 0;
      const std::vector<Contact> contacts = place((EpisodeKind)kind, r, &sep0, &sep1);
      auto keep = [&](int f, const vexa_context &ctx, const vexa_frame_output &,
                      const std::vector<sim::TrueContact> &truth) {
        if (vexa_gmm_procStatus() == 0) return;
        const vexa_gmm_internal_obj &obj = ctx.classifier;
        const vexa_mlev_state &mlev = ctx.labelling;
        const int n = mlev.classCount[mlev.firstLevel];
        // Runs from 0 at the first touched frame to 1 at the last; a single frame would divide by
        // zero and gets 0.
        const double progress = options.frames > 1 ? (double)f / (options.frames - 1) : 0;
        for (int k = 0; k < n && k < VEXA_GMM_MAX_BLOBS; ++k) {
          const int inside = contacts_in(obj, k, truth);
          // A blob without a true contact in its mask has no label and is dropped.
          if (inside == 0) continue;
          Blob b;
          // The label 4 stands for four or more. A palm episode has a single contact too, so the
          // kind field is what tells it from one finger.
          b.fingers = inside < 4 ? inside : 4;
          b.kind = kind;
          b.episode = e;
          b.height = obj.heights[k];
          b.width = obj.widths[k];
          b.maxima = obj.maximaCounts[k];
          /* The boxing model gives every scored blob four equal probabilities; one it does not
           * score keeps {0.75, 0, 0, 0}. */
          b.scored = vexa_gmm_likelihoods()[k * VEXA_GMM_CLASSES + 1] > 0.0f;
          // The sign is dropped after interpolating, so crossing fingers pass through zero: from
          // 20 to -10, halfway gives 5. Other episode kinds give 0.
          b.separation_mm = std::fabs(sep0 + (sep1 - sep0) * progress);
          b.values.assign(obj.values[k], obj.values[k] + b.height * b.width);
          blobs.push_back(std::move(b));
        }
      };
      // If the library fails to start, the blobs gathered so far are discarded and the result is
      // empty.
      if (!play(scenario_of(contacts, seed, options.frames), *config, options.frames, keep)) return {};
    }
  }
  return blobs;
}

// Start and end positions are equal and the strength is fixed at 1, so nothing about the contacts
// is random; the seed goes to the scenario.
sim::Scenario held_contacts(const std::vector<HeldContact> &contacts, uint64_t seed, int frames) {
  std::vector<Contact> c;
  for (const HeldContact &h : contacts) {
    c.push_back(Contact{h.x_mm, h.y_mm, h.x_mm, h.y_mm, h.size_mm, 1.0, sim::ContactKind::Finger});
  }
  return scenario_of(c, seed, frames);
}

}  // namespace fingercount
