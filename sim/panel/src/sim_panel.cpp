/*
 * Computes what a simulated touch panel delivers for a scan at a given time, from a scenario's
 * contacts or from a recording. The constructor fixes the panel's size and its node differences;
 * sample() then takes the contact signal from signals() and adds baseline, drift, noise and
 * discharge hits. signals() reads a recorded frame when a replay is set; otherwise placed() works
 * out which contacts are down and contacts() spreads them over the nodes. truth() uses the same
 * two sources, so positions and image agree. Queries take the time as an argument and keep nothing
 * between calls.
 */
#include "sim_panel.h"

#include <algorithm>
#include <cmath>

#include "sim_physics.h"
#include "sim_random.h"
#include "sim_replay.h"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// placed() uses gain on the ideal profile only, since the real one takes its peak from
// physics::contact_peak(); self_gain serves both profiles.
struct KindModel {
  double gain;      /* mutual peak of a full-size contact at strength 1 */
  double self_gain; /* self-count drop per unit of line coverage */
};

KindModel kind_model(ContactKind k) {
  switch (k) {
    case ContactKind::Stylus: return {2600, 300};
    case ContactKind::Palm: return {1000, 900};
    case ContactKind::Water: return {-250, 1400}; /* water barely couples in mutual */
    case ContactKind::Hand:
    case ContactKind::Finger:
    default: return {1100, 700};
  }
}

// Rounds to the nearest integer, halves upwards (2.5 gives 3, -2.5 gives -2). The limits are
// tested before the cast because converting an out-of-range double is undefined.
int16_t clamp16(double v) {
  double r = std::floor(v + 0.5);
  if (r < -32768) return -32768;
  if (r > 32767) return 32767;
  return static_cast<int16_t>(r);
}

// Rounds as clamp16() does; a self count pushed below zero by a large drop stops at 0 instead of
// wrapping to a high value.
uint16_t clampu16(double v) {
  double r = std::floor(v + 0.5);
  if (r < 0) return 0;
  if (r > 65535) return 65535;
  return static_cast<uint16_t>(r);
}

}  // namespace

const char *contact_kind_name(ContactKind kind) {
  switch (kind) {
    case ContactKind::Stylus: return "stylus";
    case ContactKind::Palm: return "palm";
    case ContactKind::Water: return "water";
    case ContactKind::Hand: return "hand";
    case ContactKind::Finger:
    default: return "finger";
  }
}

bool contact_is_touch(ContactKind kind) {
  return kind == ContactKind::Finger || kind == ContactKind::Stylus;
}

// Compares against contact_kind_name(), so the two directions cannot drift apart, but a new kind
// must also join this list to be readable. On an unknown name *kind stays untouched.
bool contact_kind_from_name(const std::string &name, ContactKind *kind) {
  static const ContactKind all[] = {ContactKind::Finger, ContactKind::Stylus, ContactKind::Palm,
                                    ContactKind::Water, ContactKind::Hand};
  for (ContactKind k : all) {
    if (name == contact_kind_name(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

const char *panel_profile_name(PanelProfile profile) {
  return profile == PanelProfile::Ideal ? "ideal" : "real";
}

// Leaves *profile untouched when the name matches neither profile.
bool panel_profile_from_name(const std::string &name, PanelProfile *profile) {
  for (PanelProfile p : {PanelProfile::Real, PanelProfile::Ideal}) {
    if (name == panel_profile_name(p)) {
      *profile = p;
      return true;
    }
  }
  return false;
}

// The control point counts only for a curve; a straight point's cx and cy have no effect on the
// path, so they are ignored.
bool Keyframe::operator==(const Keyframe &o) const {
  return t_ms == o.t_ms && x == o.x && y == o.y && curve == o.curve &&
         (!curve || (cx == o.cx && cy == o.cy));
}

ContactSpec &ContactSpec::shape(double ratio, double angle) {
  axis_ratio = ratio;
  angle_deg = angle;
  return *this;
}

// Appends without sorting, so calls must come in time order: placed() walks the points as they
// stand. Returns the contact itself for chaining, as in at(...).at(...).lift(...).
ContactSpec &ContactSpec::at(double t_ms, double x, double y) {
  Keyframe k;
  k.t_ms = t_ms;
  k.x = x;
  k.y = y;
  path.push_back(k);
  return *this;
}

// (cx, cy) becomes the control point of a quadratic curve that starts at the previous path point;
// as the first point of a path it only sets the start position.
ContactSpec &ContactSpec::curve_to(double t_ms, double cx, double cy, double x, double y) {
  Keyframe k;
  k.t_ms = t_ms;
  k.x = x;
  k.y = y;
  k.curve = true;
  k.cx = cx;
  k.cy = cy;
  path.push_back(k);
  return *this;
}

ContactSpec &ContactSpec::lift(double t_ms) {
  up_ms = t_ms;
  return *this;
}

double ContactSpec::down_ms() const { return path.empty() ? 0 : path.front().t_ms; }

// A negative up_ms means no explicit lift. A path of one point then has equal down and lift times,
// and placed() never shows it; a hold needs a lift or a second point.
double ContactSpec::lift_ms() const {
  if (up_ms >= 0) return up_ms;
  return path.empty() ? 0 : path.back().t_ms;
}

// Fields that do not apply are left out: the angle when no axis ratio is given (0), and the hand
// shape unless the kind is Hand.
bool ContactSpec::operator==(const ContactSpec &o) const {
  return kind == o.kind && size_mm == o.size_mm && strength == o.strength &&
         jitter_px == o.jitter_px && axis_ratio == o.axis_ratio &&
         (axis_ratio == 0 || angle_deg == o.angle_deg) && line_spread == o.line_spread &&
         path == o.path && up_ms == o.up_ms &&
         (kind != ContactKind::Hand || hand == o.hand);
}

// This and the comparisons below are exact, without tolerance, so a scenario written as text and
// read back is equal only if its numbers survive unchanged.
bool HandCrease::operator==(const HandCrease &o) const { return at == o.at && depth == o.depth; }

bool HandFinger::operator==(const HandFinger &o) const {
  return offset_mm == o.offset_mm && width_mm == o.width_mm && length_mm == o.length_mm &&
         strength == o.strength && creases == o.creases;
}

bool HandShape::operator==(const HandShape &o) const {
  return fingers == o.fingers && base_depth == o.base_depth && palm_width_mm == o.palm_width_mm &&
         palm_length_mm == o.palm_length_mm && palm_strength == o.palm_strength;
}

bool FreqNoise::operator==(const FreqNoise &o) const {
  return on_ms == o.on_ms && off_ms == o.off_ms && amplitude == o.amplitude &&
         bw_khz == o.bw_khz && freqs_khz == o.freqs_khz;
}

bool TempStep::operator==(const TempStep &o) const {
  return t_ms == o.t_ms && celsius == o.celsius && ramp_ms == o.ramp_ms;
}

bool EsdEvent::operator==(const EsdEvent &o) const {
  return t_ms == o.t_ms && duration_ms == o.duration_ms && hang == o.hang && dead_ms == o.dead_ms;
}

namespace {
// The real profile's level is read from a default-built PanelConfig, so changing the default there
// changes it here too.
double default_noise(PanelProfile p) { return p == PanelProfile::Ideal ? 2.5 : PanelConfig().white_noise; }
}  // namespace

// Noise must be compared before profile is overwritten, as the test needs the old profile's
// default. Going from real to ideal, an untouched level becomes 2.5, while a level that differs
// from the old default is kept.
void PanelConfig::use_profile(PanelProfile p) {
  if (white_noise == default_noise(profile)) white_noise = default_noise(p);
  profile = p;
}

PanelConfig PanelConfig::ideal() {
  PanelConfig p;
  p.use_profile(PanelProfile::Ideal);
  return p;
}

// A field added to PanelConfig has to be added here by hand, or configurations that differ in it
// compare equal.
bool PanelConfig::operator==(const PanelConfig &o) const {
  return profile == o.profile && tx == o.tx && rx == o.rx && pitch_mm == o.pitch_mm && display_w == o.display_w &&
         display_h == o.display_h && baseline == o.baseline && spread == o.spread &&
         drift == o.drift && drift_period_s == o.drift_period_s &&
         white_noise == o.white_noise && temp_coeff == o.temp_coeff &&
         self_base == o.self_base && self_spread == o.self_spread &&
         self_noise == o.self_noise && self_temp_coeff == o.self_temp_coeff;
}

// The reference points into the contacts list, so finish describing this contact before adding
// another. Its index becomes its id and also keys its random draws, so the order of adding
// matters.
ContactSpec &Scenario::add_contact(ContactKind kind, double size_mm, double strength) {
  ContactSpec c;
  c.kind = kind;
  c.size_mm = size_mm;
  c.strength = strength;
  contacts.push_back(c);
  return contacts.back();
}

bool Scenario::operator==(const Scenario &o) const {
  return name == o.name && seed == o.seed && duration_ms == o.duration_ms && panel == o.panel &&
         contacts == o.contacts && noise == o.noise && temps == o.temps && esds == o.esds;
}

// Works on its own copy of the scenario; the clamping below does not reach the caller's.
Panel::Panel(const Scenario &scenario) : scenario_(scenario) {
  PanelConfig &p = scenario_.panel;
  // The limit of 64 lines is what the fixed arrays in contacts() and sample() rely on.
  p.tx = std::max(1, std::min(p.tx, 64));
  p.rx = std::max(1, std::min(p.rx, 64));
  // One offset per node, row-major (t * rx + c), drawn once so that it stays the same over all
  // scans.
  spread_.resize(static_cast<size_t>(p.tx * p.rx));
  for (size_t i = 0; i < spread_.size(); ++i)
    spread_[i] = static_cast<float>(p.spread * gauss_at(scenario_.seed, 0x5350, i));
  // Self counts have one offset per column, shared by all self rows.
  self_spread_.resize(static_cast<size_t>(p.rx));
  for (size_t i = 0; i < self_spread_.size(); ++i)
    self_spread_[i] = static_cast<float>(p.self_spread * gauss_at(scenario_.seed, 0x5353, i));
  if (p.profile == PanelProfile::Real) {
    /* What the baseline does not take away: it stays for the session. */
    residual_.resize(spread_.size());
    // Kept as a share of the noise level; sample() multiplies it by white_noise. With a share of
    // 0.4, a draw of 1 leaves an offset of 0.4 sigma.
    for (size_t i = 0; i < residual_.size(); ++i)
      residual_[i] = static_cast<float>(physics::residual_share() * gauss_at(scenario_.seed, 0x5252, i));
    // Scales the peaks of skin contacts for the whole session: a draw of 1 gives 1.08, so a firm
    // finger's 820 becomes about 886.
    session_gain_ = physics::session_gain(scenario_.seed);
  }
}

// A null replay is accepted and returns the panel to the scenario's contacts. A recording of
// another size is refused, and the one already set stays in place.
bool Panel::set_replay(std::shared_ptr<const Replay> replay, uint64_t start_ns) {
  if (replay && (replay->rows != scenario_.panel.tx || replay->cols != scenario_.panel.rx)) return false;
  replay_ = std::move(replay);
  replay_start_ns_ = start_ns;
  return true;
}

// Each step blends from the temperature the earlier steps have reached. From 25 C, a step to 35 C
// at 1000 ms with a 2000 ms ramp reads 30 C at 2000 ms.
double Panel::temperature_at(uint64_t t_ns) const {
  double t = static_cast<double>(t_ns) / 1e6;
  double temp = 25;
  for (const TempStep &s : scenario_.temps) {
    // Stopping here relies on the steps being in time order.
    if (t < s.t_ms) break;
    // A ramp of zero jumps at once and avoids dividing by zero.
    double u = s.ramp_ms > 0 ? std::min(1.0, (t - s.t_ms) / s.ramp_ms) : 1.0;
    temp = temp + (s.celsius - temp) * u;
  }
  return temp;
}

// Within one source only the nearest frequency counts, but sources that are on together add up. An
// amplitude of 100 falls to about 37 when the burst is one half width away.
double Panel::freq_noise_at(double burst_khz, uint64_t t_ns) const {
  double t = static_cast<double>(t_ns) / 1e6;
  double a = 0;
  for (const FreqNoise &n : scenario_.noise) {
    // The on time is included and the off time is not; a negative off time never ends.
    if (t < n.on_ms || (n.off_ms >= 0 && t >= n.off_ms)) continue;
    double best = 0;
    for (double f : n.freqs_khz) {
      double bw = n.bw_khz > 0 ? n.bw_khz : 1;
      double u = (burst_khz - f) / bw;
      best = std::max(best, std::exp(-u * u));
    }
    a += n.amplitude * best;
  }
  return a;
}

// The level without contact or noise. It repeats the terms that sample() adds for a mutual sample,
// so change both together.
double Panel::baseline_at(int t, int c, uint64_t t_ns) const {
  const PanelConfig &p = scenario_.panel;
  double ts = static_cast<double>(t_ns) / 1e9;
  double drift = p.drift_period_s > 0 ? p.drift * std::sin(2 * kPi * ts / p.drift_period_s) : 0;
  return p.baseline + spread_[static_cast<size_t>(t * p.rx + c)] + drift +
         p.temp_coeff * (temperature_at(t_ns) - 25);
}

std::vector<Panel::Placed> Panel::placed(uint64_t t_ns) const {
  std::vector<Placed> out;
  const bool real = scenario_.panel.profile == PanelProfile::Real;
  double t = static_cast<double>(t_ns) / 1e6;
  for (size_t id = 0; id < scenario_.contacts.size(); ++id) {
    const ContactSpec &cs = scenario_.contacts[id];
    // The lift time itself already counts as up.
    if (cs.path.empty() || t < cs.down_ms() || t >= cs.lift_ms()) continue;
    // Starts from the last point, which holds when no segment is still running: a path ending at
    // 1000 ms with a lift at 1500 ms rests there in between.
    double x = cs.path.back().x, y = cs.path.back().y;
    for (size_t i = 1; i < cs.path.size(); ++i) {
      const Keyframe &a = cs.path[i - 1], &b = cs.path[i];
      // Skips finished segments, so the first one that ends after t is the current one.
      if (t >= b.t_ms) continue;
      double span = b.t_ms - a.t_ms;
      double u = span > 0 ? (t - a.t_ms) / span : 1.0;
      if (b.curve) {
        // Quadratic Bezier weights, which sum to 1. The path is pulled towards (cx, cy) but need
        // not touch it: from (0, 0) by (100, 200) to (200, 0) it passes (100, 100) halfway.
        double w0 = (1 - u) * (1 - u), w1 = 2 * u * (1 - u), w2 = u * u;
        x = w0 * a.x + w1 * b.cx + w2 * b.x;
        y = w0 * a.y + w1 * b.cy + w2 * b.y;
      } else {
        x = a.x + (b.x - a.x) * u;
        y = a.y + (b.y - a.y) * u;
      }
      break;
    }
    if (cs.path.size() == 1 || t < cs.path.front().t_ms) {
      x = cs.path.front().x;
      y = cs.path.front().y;
    }
    // The weights 0.6 and 0.4 sum to 1, so neither axis strays more than jitter_px. Phases come
    // from the seed and id, so contacts tremble differently, and truth() includes the tremble.
    if (cs.jitter_px > 0) {
      double ts = static_cast<double>(t_ns) / 1e9;
      double p1 = 2 * kPi * uniform_at(scenario_.seed, 0x4a31, id);
      double p2 = 2 * kPi * uniform_at(scenario_.seed, 0x4a32, id);
      x += cs.jitter_px * (0.6 * std::sin(2 * kPi * 5.3 * ts + p1) +
                           0.4 * std::sin(2 * kPi * 8.9 * ts + p2));
      y += cs.jitter_px * (0.6 * std::sin(2 * kPi * 6.1 * ts + p2) +
                           0.4 * std::sin(2 * kPi * 9.7 * ts + p1));
    }
    Placed pl;
    pl.c.id = static_cast<int>(id);
    pl.c.kind = cs.kind;
    pl.c.x_px = x;
    pl.c.y_px = y;
    pl.c.size_mm = cs.size_mm;
    pl.c.strength = cs.strength;
    if (cs.axis_ratio > 0) {
      pl.c.axis_ratio = cs.axis_ratio;
      pl.c.angle_deg = cs.angle_deg;
    } else if (real && cs.kind == ContactKind::Finger) {
      // Keyed by the contact's id and not by time, so the drawn shape stays the same from touch to
      // lift.
      physics::drawn_shape(uniform_at(scenario_.seed, 0x4152, id), uniform_at(scenario_.seed, 0x4153, id),
                           &pl.c.axis_ratio, &pl.c.angle_deg);
    }
    double size = std::max(0.1, cs.size_mm);
    // 2.355 turns a full width at half maximum into a Gaussian sigma. The 1.5 mm is added in
    // quadrature: a 9.5 mm contact gets 4.03 mm, then 4.30 mm, and even a tiny one stays above 1.5
    // mm.
    double s = size / 2.355;
    pl.sigma_mm = std::sqrt(s * s + 1.5 * 1.5);
    // Saturates with size: 0.63 at 7 mm, 0.98 at 14 mm.
    double area = 1 - std::exp(-(size / 7) * (size / 7));
    KindModel km = kind_model(cs.kind);
    pl.peak = real ? physics::contact_peak(cs.kind, cs.size_mm, cs.strength, session_gain_) : km.gain * cs.strength * area;
    pl.self_gain = km.self_gain * cs.strength * area;
    if (cs.kind == ContactKind::Water) pl.line_spread = cs.line_spread;
    // Points into this panel's own scenario, so a Placed must not outlive the panel. A non-null
    // pointer is what sends contacts() to add_hand().
    if (cs.kind == ContactKind::Hand) pl.hand = &cs.hand;
    out.push_back(pl);
  }
  return out;
}

// Lists whatever is down, palms, water and hands included; outside a recording's time span the
// list is empty.
std::vector<TrueContact> Panel::truth(uint64_t t_ns) const {
  if (replay_) {
    const ReplayFrame *f = replay_frame(t_ns);
    return f ? f->truth : std::vector<TrueContact>();
  }
  std::vector<TrueContact> out;
  for (const Placed &p : placed(t_ns)) out.push_back(p.c);
  return out;
}

// Picks the frame whose interval holds t_ns, without blending. At 8333 us, 20 ms after the start
// gives 20000000 / 8333000 = frame 2. Null before the start and after the last frame.
const ReplayFrame *Panel::replay_frame(uint64_t t_ns) const {
  if (!replay_ || t_ns < replay_start_ns_ || replay_->interval_us == 0) return nullptr;
  // Widened before multiplying, since an interval above about 4.29 s in nanoseconds does not fit
  // 32 bits.
  const uint64_t k = (t_ns - replay_start_ns_) / (uint64_t(replay_->interval_us) * 1000);
  if (k >= replay_->frames.size()) return nullptr;
  /* a frame built in code may be short of samples: it shows nothing */
  const ReplayFrame &f = replay_->frames[k];
  return f.delta.size() >= static_cast<size_t>(scenario_.panel.tx * scenario_.panel.rx) ? &f : nullptr;
}

void Panel::contact_image(uint64_t t_ns, std::vector<double> *out) const {
  const PanelConfig &p = scenario_.panel;
  out->assign(static_cast<size_t>(p.tx * p.rx), 0.0);
  // signals() fills all three outputs, so the two not wanted here go to scratch arrays.
  std::vector<double> self_drop(static_cast<size_t>(p.rx), 0.0), cover(static_cast<size_t>(p.rx), 0.0);
  signals(t_ns, out->data(), self_drop.data(), cover.data());
}

// The caller passes zeroed arrays (tx x rx, rx and rx values): contacts() adds to them, and a time
// without a recorded frame leaves them as they are.
void Panel::signals(uint64_t t_ns, double *sig, double *self_drop, double *cover) const {
  if (!replay_) {
    contacts(placed(t_ns), t_ns, sig, self_drop, cover);
    return;
  }
  /* A recording knows its deltas only: the self counts and the coverage follow each
   * column's strongest one. */
  const ReplayFrame *f = replay_frame(t_ns);
  if (!f) return;
  const int tx = scenario_.panel.tx, rx = scenario_.panel.rx;
  for (int c = 0; c < rx; ++c) {
    // Starting at zero means a column with only negative deltas, as under water, gives no self
    // drop and no coverage.
    double peak = 0;
    for (int t = 0; t < tx; ++t) {
      double v = f->delta[static_cast<size_t>(t * rx + c)];
      sig[static_cast<size_t>(t * rx + c)] = v;
      peak = std::max(peak, v);
    }
    // A peak of 200 gives a self drop of 300 and a coverage of 0.5; coverage is full from 400.
    self_drop[c] = 1.5 * peak;
    cover[c] = std::min(1.0, peak / 400);
  }
}

// Builds the whole image to read one node; for many nodes call contact_image() once.
double Panel::contact_signal(int t, int c, uint64_t t_ns) const {
  std::vector<double> img;
  contact_image(t_ns, &img);
  return img[static_cast<size_t>(t * scenario_.panel.rx + c)];
}

void Panel::contacts(const std::vector<Placed> &placed, uint64_t t_ns, double *sig, double *self_drop,
                     double *cover) const {
  const PanelConfig &p = scenario_.panel;
  const int tx = p.tx, rx = p.rx;
  const bool real = p.profile == PanelProfile::Real;
  // Millimetres per display pixel, separately for each axis: 40 columns of 4 mm across 1600 px
  // give 0.1.
  const double mm_x = rx * p.pitch_mm / p.display_w, mm_y = tx * p.pitch_mm / p.display_h;
  double fx[64], fy[64];
  std::vector<physics::Footprint> hand;
  const physics::Grid grid{tx, rx, p.pitch_mm};
  for (const Placed &pl : placed) {
    double xc = pl.c.x_px * mm_x, yc = pl.c.y_px * mm_y;
    if (pl.hand) {
      add_hand(pl, xc, yc, sig, self_drop, cover);
      continue;
    }
    /* Self counts and the charger's coupling see a round contact on either profile. */
    double k2 = 1.0 / (2 * pl.sigma_mm * pl.sigma_mm);
    // Sums how strongly the contact covers the rows, since a column's self count sees its whole
    // length. The cap of 3 below keeps a very large contact from growing the drop further.
    double rowcov = 0;
    for (int t = 0; t < tx; ++t) {
      double dy = (t + 0.5) * p.pitch_mm - yc;
      fy[t] = std::exp(-dy * dy * k2);
      rowcov += fy[t];
    }
    rowcov = std::min(rowcov, 3.0);
    for (int c = 0; c < rx; ++c) {
      double dx = (c + 0.5) * p.pitch_mm - xc;
      fx[c] = std::exp(-dx * dx * k2);
      self_drop[c] += pl.self_gain * fx[c] * rowcov;
      cover[c] = std::min(1.0, cover[c] + fx[c] * std::min(1.0, rowcov));
    }
    // Needs fx and fy, so it must follow the loops that fill them.
    if (pl.line_spread > 0) add_water_lines(pl, xc, yc, fx, fy, sig);
    if (real) {
      physics::Footprint f = physics::footprint(pl.c.kind, xc, yc, pl.c.size_mm, pl.c.axis_ratio,
                                                pl.c.angle_deg, pl.peak);
      physics::add_footprint(grid, f, sig);
      // Collects the touches that disturb each other through the hand; water and very weak
      // contacts take no part.
      if (pl.c.kind != ContactKind::Water && pl.c.strength >= 0.1) hand.push_back(f);
    } else if (pl.c.axis_ratio > 1) {
      ideal_ellipse(pl, xc, yc, sig);
    } else {
      // A round Gaussian is the product of its row and column profiles, so the exponentials above
      // are reused.
      for (int t = 0; t < tx; ++t) {
        double a = pl.peak * fy[t];
        double *row = &sig[static_cast<size_t>(t * rx)];
        for (int c = 0; c < rx; ++c) row[c] += a * fx[c];
      }
    }
  }
  if (real && !hand.empty()) {
    // Needs the full set of footprints, hence after the loop; with a single one it adds nothing.
    physics::add_crossings(grid, hand, physics::hand_coupling(scenario_.seed, t_ns), sig);
    physics::Footprint stray;
    // The stray signal is scaled from a firm finger of this session and goes into the image only;
    // truth() does not list it.
    if (physics::stray_cluster(scenario_.seed, t_ns, grid, hand, physics::firm_finger_peak() * session_gain_, &stray))
      physics::add_stray(grid, stray, sig);
  }
}

void Panel::ideal_ellipse(const Placed &pl, double xc, double yc, double *sig) const {
  const PanelConfig &p = scenario_.panel;
  // Stretching one axis by q and shrinking the other by q keeps the area: 8 mm at ratio 4 becomes
  // 16 by 4 mm.
  const double size = std::max(0.1, pl.c.size_mm), q = std::sqrt(pl.c.axis_ratio);
  const double sa = size * q / 2.355, sb = size / q / 2.355;
  // The same 1.5 mm widening as in placed(), so a ratio close to 1 joins up with the round shape.
  const double ka = 1 / (2 * (sa * sa + 1.5 * 1.5)), kb = 1 / (2 * (sb * sb + 1.5 * 1.5));
  const double ca = std::cos(pl.c.angle_deg * kPi / 180), sn = std::sin(pl.c.angle_deg * kPi / 180);
  for (int t = 0; t < p.tx; ++t) {
    const double dy = (t + 0.5) * p.pitch_mm - yc;
    for (int c = 0; c < p.rx; ++c) {
      const double dx = (c + 0.5) * p.pitch_mm - xc;
      // Turns the offset into the contact's own axes: u runs along the long axis, v across it.
      const double u = dx * ca + dy * sn, v = -dx * sn + dy * ca;
      sig[static_cast<size_t>(t * p.rx + c)] += pl.peak * std::exp(-u * u * ka - v * v * kb);
    }
  }
}

void Panel::add_water_lines(const Placed &pl, double xc, double yc, const double *fx,
                            const double *fy, double *sig) const {
  /* Along a line the signal rises from nothing at the drop to its largest this far from it,
   * then fades: (d / w) e^(1 - d / w). */
  constexpr double kLineMm = 10.0;
  const PanelConfig &p = scenario_.panel;
  // Water's own peak is negative, so the absolute value makes its lines rise: a spread of 2 on a
  // peak of -200 gives 400.
  const double top = pl.line_spread * std::abs(pl.peak);
  auto along = [](double d) {
    // Reaches exactly 1 at 10 mm and is down to 0.74 at 20 mm.
    const double u = std::abs(d) / kLineMm;
    return u * std::exp(1 - u);
  };
  for (int t = 0; t < p.tx; ++t) {
    const double ay = along((t + 0.5) * p.pitch_mm - yc);
    double *row = &sig[static_cast<size_t>(t * p.rx)];
    for (int c = 0; c < p.rx; ++c) {
      const double ax = along((c + 0.5) * p.pitch_mm - xc);
      // The first term runs along the rows the drop covers, the second along its columns. Taking
      // the larger keeps nodes near both from being counted twice.
      row[c] += top * std::max(fy[t] * ax, fx[c] * ay);
    }
  }
}

namespace {

// Eases from 0 to 1 with no slope at either end; 0.25 gives 0.156.
double smooth01(double u) {
  if (u <= 0) return 0;
  if (u >= 1) return 1;
  return u * u * (3 - 2 * u);
}

// Is 1 at the centre and about 0.37 one width away; callers use 1 - depth * dip() to cut a groove.
double dip(double y, double at, double width) {
  const double d = (y - at) / width;
  return std::exp(-d * d);
}

}  // namespace

/* The same smooth shape on either profile: a hand is large against the panel's blur. */
void Panel::add_hand(const Placed &pl, double xc, double yc, double *sig, double *self_drop, double *cover) const {
  constexpr double kTipOutMm = 2.4, kTipInMm = 4.0; /* a fingertip's signal rises over these */
  constexpr double kCreaseMm = 2.8;                 /* half width of a crease's dip */
  constexpr double kPalmEdgeMm = 4.0;
  const PanelConfig &p = scenario_.panel;
  // (xc, yc) is the middle of the line where the fingers meet the palm: fingers extend towards
  // larger y, the palm towards smaller y.
  const HandShape &h = *pl.hand;
  std::vector<double> rowcov(static_cast<size_t>(p.rx), 0.0);
  for (int t = 0; t < p.tx; ++t) {
    const double y = (t + 0.5) * p.pitch_mm;
    // The crease at the finger base weakens both fingers and palm; a depth of 0.5 halves the
    // signal on the line itself.
    const double base = 1 - h.base_depth * dip(y, yc, kCreaseMm);
    for (int c = 0; c < p.rx; ++c) {
      const double x = (c + 0.5) * p.pitch_mm;
      double v = 0;
      if (y > yc - kCreaseMm / 2) {
        for (const HandFinger &f : h.fingers) {
          // Runs from -1 to 1 across the finger, so the profile is a parabola that is 0 at the
          // sides and 0.75 halfway out.
          const double u = 2 * (x - xc - f.offset_mm) / f.width_mm;
          const double across = 1 - u * u;
          if (across <= 0) continue;
          const double tip = yc + f.length_mm;
          // Zero from 2.4 mm beyond the tip, full from 4 mm inside it, and about 0.32 at the tip
          // itself.
          double along = smooth01((tip + kTipOutMm - y) / (kTipOutMm + kTipInMm));
          // k.at is a fraction of the finger's length counted back from the tip: 0.4 of 70 mm lies
          // 28 mm behind it.
          for (const HandCrease &k : f.creases) along *= 1 - k.depth * dip(y, tip - k.at * f.length_mm, kCreaseMm);
          v += f.strength * across * along * base;
        }
      }
      if (y < yc) {
        const double half = h.palm_width_mm / 2;
        // Fades the palm in over 4 mm from either side; the next factor does the same at its far
        // end and over 1.2 pitches at the finger base.
        const double across = smooth01((x - xc + half) / kPalmEdgeMm) * smooth01((xc + half - x) / kPalmEdgeMm);
        const double along = smooth01((yc - y) / (1.2 * p.pitch_mm)) *
                             smooth01((y - (yc - h.palm_length_mm)) / kPalmEdgeMm);
        v += h.palm_strength * across * along * base;
      }
      sig[static_cast<size_t>(t * p.rx + c)] += pl.peak * v;
      // Limited per node, so strong overlapping parts count as one fully covered row at most.
      rowcov[static_cast<size_t>(c)] += std::min(1.0, v);
    }
  }
  for (int c = 0; c < p.rx; ++c) {
    const double r = rowcov[static_cast<size_t>(c)];
    self_drop[c] += pl.self_gain * std::min(r, 3.0);
    cover[c] = std::min(1.0, cover[c] + std::min(1.0, r));
  }
}

// The start is excluded and the end included, so back-to-back windows report an event once: with 0
// to 5 ms and 5 to 10 ms, one at 5 ms falls in the first.
bool Panel::esd_hang(uint64_t from_ns, uint64_t to_ns) const {
  for (const EsdEvent &e : scenario_.esds) {
    uint64_t at = static_cast<uint64_t>(e.t_ms * 1e6);
    if (e.hang && at > from_ns && at <= to_ns) return true;
  }
  return false;
}

// Depends on dead_ms alone, whether or not the event also hangs the controller.
bool Panel::bus_dead(uint64_t t_ns) const {
  for (const EsdEvent &e : scenario_.esds) {
    const double at = e.t_ms * 1e6;
    const double t = static_cast<double>(t_ns);
    if (e.dead_ms > 0 && t >= at && t < at + e.dead_ms * 1e6) return true;
  }
  return false;
}

void Panel::sample(const ScanRequest &req, ScanSignals *out) const {
  const PanelConfig &p = scenario_.panel;
  const int tx = p.tx, rx = p.rx;
  const bool real = p.profile == PanelProfile::Real;
  // Mutual rows are limited to the panel's own, since each reads its row of sig and spread_. Noise
  // and self rows have no such row behind them and are only kept from going negative.
  const int mrows = std::max(0, std::min(req.mutual_rows, tx));
  const int nrows = std::max(0, req.noise_rows);
  const int srows = std::max(0, req.self_rows);
  out->cols = rx;
  out->mutual.resize(static_cast<size_t>(mrows * rx));
  out->noise.resize(static_cast<size_t>(nrows * rx));
  out->self.resize(static_cast<size_t>(srows * rx));
  // Nominal levels from the configuration, without spread, drift or temperature.
  out->idle_mutual = clamp16(p.baseline);
  out->idle_self = clampu16(p.self_base);

  const double t_ms = static_cast<double>(req.t_ns) / 1e6;
  const double ts = static_cast<double>(req.t_ns) / 1e9;
  const double temp = temperature_at(req.t_ns) - 25;
  const double common = (p.drift_period_s > 0 ? p.drift * std::sin(2 * kPi * ts / p.drift_period_s) : 0) +
                        p.temp_coeff * temp;
  const double self_common = p.self_base + p.self_temp_coeff * temp;

  std::vector<double> sig(static_cast<size_t>(tx * rx), 0.0);
  std::vector<double> self_drop(static_cast<size_t>(rx), 0.0);
  std::vector<double> cover(static_cast<size_t>(rx), 0.0); /* touch coverage per column */
  signals(req.t_ns, sig.data(), self_drop.data(), cover.data());

  // Seeded by the scan's time, so samples depend on the order of draws: adding or moving one below
  // changes the values that follow it.
  FrameRng rng(scenario_.seed, req.t_ns);
  const double charger = freq_noise_at(req.burst_khz, req.t_ns);
  double cc[64];
  // One draw per column for the whole scan, so the charger shifts all rows of a column together.
  for (int c = 0; c < rx; ++c) cc[c] = charger > 0 ? charger * rng.gauss() : 0.0;

  bool esd = false;
  for (const EsdEvent &e : scenario_.esds)
    if (t_ms >= e.t_ms && t_ms < e.t_ms + e.duration_ms) esd = true;
  out->esd = esd;

  /* The real panel's noise is drawn as whole fields (it is correlated between nodes); the
   * ideal panel's is drawn node by node. */
  std::vector<double> field;
  if (real) {
    field.assign(static_cast<size_t>((mrows + nrows) * rx), 0.0);
    // Two separate calls, so the smoothing and column modes do not link the noise rows to the
    // mutual rows.
    physics::add_noise(rng, mrows, rx, p.white_noise, field.data());
    physics::add_noise(rng, nrows, rx, p.white_noise, field.data() + static_cast<size_t>(mrows * rx));
    // Mutual rows only; both arrays start at row 0 with rx columns, so one index fits both.
    for (size_t i = 0; i < static_cast<size_t>(mrows * rx); ++i) field[i] += p.white_noise * residual_[i];
  }
  // On the ideal profile each call draws a new value, while on the real one it only looks up the
  // field.
  auto noise_at = [&](size_t i) { return real ? field[i] : p.white_noise * rng.gauss(); };

  for (int t = 0; t < mrows; ++t) {
    for (int c = 0; c < rx; ++c) {
      size_t i = static_cast<size_t>(t * rx + c);
      double v = p.baseline + spread_[i] + common + sig[i] + noise_at(i) +
                 cc[c] * (0.25 + 0.75 * cover[static_cast<size_t>(c)]);
      /* The two edge nodes of the middle row are not usable on this panel: they read a
       * quarter of the baseline and see no contact (the host replaces them). */
      if (t == tx / 2 && c <= 1) v = 0.25 * p.baseline + noise_at(i);
      // During a discharge about 8% of samples jump by 4000 to 16000 either way. The test of esd
      // comes first, so a scan outside one uses no draws here.
      if (esd && rng.uniform() < 0.08) v += (rng.uniform() < 0.5 ? -1 : 1) * (4000 + 12000 * rng.uniform());
      out->mutual[i] = clamp16(v);
    }
  }
  for (int r = 0; r < nrows; ++r) {
    for (int c = 0; c < rx; ++c) {
      // Noise rows carry no baseline or contact and take the charger at full strength, while a
      // mutual node without coverage gets a quarter of it.
      double v = noise_at(static_cast<size_t>((mrows + r) * rx + c)) + cc[c];
      if (esd && rng.uniform() < 0.08) v += (rng.uniform() < 0.5 ? -1 : 1) * (4000 + 12000 * rng.uniform());
      out->noise[static_cast<size_t>(r * rx + c)] = clamp16(v);
    }
  }
  for (int r = 0; r < srows; ++r) {
    for (int c = 0; c < rx; ++c) {
      // A contact lowers the self count. The rows of one scan share these column values and differ
      // only by noise and discharge hits.
      double v = self_common + self_spread_[static_cast<size_t>(c)] - self_drop[static_cast<size_t>(c)] +
                 p.self_noise * rng.gauss();
      if (esd && rng.uniform() < 0.08) v += 20000 * (rng.uniform() - 0.5);
      out->self[static_cast<size_t>(r * rx + c)] = clampu16(v);
    }
  }
}

}  // namespace sim
