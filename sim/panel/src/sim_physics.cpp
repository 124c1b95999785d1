#include "sim_physics.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace physics {

namespace {

constexpr double kPi = 3.14159265358979323846;

/* The figures below were fitted so that a firm finger (9.5 mm, axis ratio 1.3) reads like one
 * on a real panel of the same contact size: 0.94, 0.60 and 0.135 of its peak at 3, 6 and 10 mm
 * from its centre, twice its contact area above half its peak and 3.2 times above a quarter, a
 * blur of 3.4 mm across the finger and 4.2 mm along it, an undershoot ring of -5%. */
struct EdgeModel {
  double blur_along = 2.845, blur_across = 2.178; /* scale of the fall-off outside, mm */
  double inner = 0.878;  /* inside the contact the fall-off is this much steeper */
  double knee = 2.742;   /* how sharply the flat top turns into the tail */
  double shift = 0.115;  /* the half-way point lies this many blur scales outside the edge */
  double ring_depth = 0.056, ring_at_mm = 10.48, ring_width_mm = 3.99;
  double tail_mm = 24;   /* beyond the edge by this much nothing is left */
};
constexpr EdgeModel kEdge;

/* The peak saturates with size: a contact this wide already covers most of a node's field,
 * so a 15 mm contact peaks only 7% above a 7.5 mm one. */
constexpr double kSizeKneeMm = 4.5;
constexpr double kSessionSpread = 0.08; /* one firm finger, between people and sessions */

/* Drawn fingers: axis ratio 1.1 to 1.8 with median 1.3: 1.1 + 0.7 u^p, 0.7 * 0.5^p = 0.2. */
constexpr double kRatioLow = 1.1, kRatioSpan = 0.7, kRatioPower = 1.807;

/* Hand coupling: the fraction of the peaks that one touch's rows put into another's columns,
 * from grounding that changes as the hand moves: 0 to 8%, mean 1.7% (8% * u^3.7). */
constexpr double kCouplingMax = 0.08, kCouplingPower = 3.7;
constexpr double kCouplingStepNs = 500e6;

/* The hovering hand: present in a quarter of 150 ms stretches, 3 to 10% of a firm finger's
 * peak, 30 to 45 mm from the touch along the finger, never nearer than 25 mm to any touch. */
constexpr double kStrayStepNs = 150e6;
constexpr double kStrayShare = 0.25;
constexpr double kStrayLow = 0.03, kStraySpan = 0.07;
constexpr double kStrayDistMm = 30, kStrayDistSpanMm = 15, kStrayClearMm = 25;
constexpr double kStraySigmaMm = 5.5;

/* Noise, relative to its standard deviation sigma. A common mode per row and per column
 * (0.2 and 0.35 sigma); the rest is local and correlated with the neighbours (about 0.57 in
 * both directions, the common modes included), made by smoothing white noise over three
 * nodes each way. One row in twenty is scanned while interference is on, with 3.05 times the
 * noise: that gives the heavier-than-Gaussian tail (0.5% of samples beyond 4 sigma). */
constexpr double kRowMode = 0.2, kColMode = 0.35;
constexpr double kTapAlongRow = 0.448, kTapAcrossRows = 0.433;
constexpr double kBurstShare = 0.05, kBurstGain = 3.05;
constexpr double kResidual = 0.4;

constexpr uint64_t kTagSession = 0x5345, kTagCoupling = 0x4843, kTagStray = 0x5354;

struct KindGain {
  double gain;
  bool elongated; /* blurred more along its axis, as a finger lying on the panel */
  bool skin;      /* varies with the person and the session */
};

KindGain kind_gain(ContactKind k) {
  switch (k) {
    case ContactKind::Stylus: return {2600, false, false};
    case ContactKind::Palm: return {1000, false, true};
    case ContactKind::Water: return {-250, false, false}; /* water barely couples in mutual */
    case ContactKind::Hand:
    case ContactKind::Finger:
    default: return {820, true, true};
  }
}

double size_factor(double size_mm) {
  double s = std::max(0.1, size_mm) / kSizeKneeMm;
  return 1 - std::exp(-s * s);
}

/* The edge: flat inside, a long tail outside; x in blur scales from the contact's edge. */
double edge(double x) {
  return std::exp(-std::log1p(std::exp(kEdge.knee * (x - kEdge.shift))) / kEdge.knee);
}

double ring(double d) {
  double u = (d - kEdge.ring_at_mm) / kEdge.ring_width_mm;
  return kEdge.ring_depth * std::exp(-u * u);
}

}  // namespace

void drawn_shape(double u1, double u2, double *axis_ratio, double *angle_deg) {
  *axis_ratio = kRatioLow + kRatioSpan * std::pow(u1, kRatioPower);
  *angle_deg = 180 * u2;
}

double session_gain(uint64_t seed) { return 1 + kSessionSpread * gauss_at(seed, kTagSession, 0); }

double contact_peak(ContactKind kind, double size_mm, double strength, double session) {
  const KindGain k = kind_gain(kind);
  return k.gain * size_factor(size_mm) * strength * (k.skin ? session : 1.0);
}

double firm_finger_peak() { return kind_gain(ContactKind::Finger).gain; }

Footprint footprint(ContactKind kind, double xc, double yc, double size_mm, double axis_ratio,
                    double angle_deg, double peak) {
  Footprint f;
  f.xc = xc;
  f.yc = yc;
  const double q = std::max(1.0, axis_ratio);
  const double r = std::max(0.05, size_mm / 2);
  f.a = r * std::sqrt(q);
  f.b = r / std::sqrt(q);
  f.ca = std::cos(angle_deg * kPi / 180);
  f.sa = std::sin(angle_deg * kPi / 180);
  if (kind_gain(kind).elongated) {
    f.blur_along = kEdge.blur_along;
    f.blur_across = kEdge.blur_across;
  } else {
    f.blur_along = f.blur_across =
        std::sqrt((kEdge.blur_along * kEdge.blur_along + kEdge.blur_across * kEdge.blur_across) / 2);
  }
  f.peak = peak;
  f.reach = f.a + kEdge.tail_mm;
  return f;
}

double response(const Footprint &f, double x, double y) {
  const double dx = x - f.xc, dy = y - f.yc;
  const double p = dx * f.ca + dy * f.sa, q = -dx * f.sa + dy * f.ca;
  const double r2 = p * p + q * q;
  if (r2 < 1e-18) return edge(-f.b / (f.blur_across * kEdge.inner));
  const double r = std::sqrt(r2);
  const double rho = std::sqrt((p * p) / (f.a * f.a) + (q * q) / (f.b * f.b));
  const double d = r - r / rho; /* from the edge, along the ray from the centre */
  const double w = std::sqrt((f.blur_along * f.blur_along * p * p + f.blur_across * f.blur_across * q * q) / r2);
  const double x_blur = d < 0 ? d / (w * kEdge.inner) : d / w;
  return edge(x_blur) - ring(d);
}

namespace {

/* Node range [lo, hi) of lines at (i + 0.5) * pitch within reach of centre. */
void span(double centre, double reach, double pitch, int lines, int *lo, int *hi) {
  *lo = std::max(0, static_cast<int>(std::ceil((centre - reach) / pitch - 0.5)));
  *hi = std::min(lines, static_cast<int>(std::floor((centre + reach) / pitch - 0.5)) + 1);
}

}  // namespace

void add_footprint(const Grid &g, const Footprint &f, double *sig) {
  int t0, t1, c0, c1;
  span(f.yc, f.reach, g.pitch, g.tx, &t0, &t1);
  span(f.xc, f.reach, g.pitch, g.rx, &c0, &c1);
  for (int t = t0; t < t1; ++t) {
    const double y = (t + 0.5) * g.pitch;
    double *row = sig + static_cast<size_t>(t) * static_cast<size_t>(g.rx);
    for (int c = c0; c < c1; ++c) row[c] += f.peak * response(f, (c + 0.5) * g.pitch, y);
  }
}

double hand_coupling(uint64_t seed, uint64_t t_ns) {
  const double steps = static_cast<double>(t_ns) / kCouplingStepNs;
  const uint64_t k = static_cast<uint64_t>(steps);
  const double u = steps - static_cast<double>(k);
  const double c0 = kCouplingMax * std::pow(uniform_at(seed, kTagCoupling, k), kCouplingPower);
  const double c1 = kCouplingMax * std::pow(uniform_at(seed, kTagCoupling, k + 1), kCouplingPower);
  /* eased, so that the grounding drifts rather than jumps */
  return c0 + (c1 - c0) * (1 - std::cos(kPi * u)) / 2;
}

void add_crossings(const Grid &g, const std::vector<Footprint> &hand, double coupling, double *sig) {
  if (hand.size() < 2 || coupling <= 0) return;
  std::vector<double> rows(hand.size() * static_cast<size_t>(g.tx)), cols(hand.size() * static_cast<size_t>(g.rx));
  for (size_t h = 0; h < hand.size(); ++h) {
    const Footprint &f = hand[h];
    for (int t = 0; t < g.tx; ++t) rows[h * g.tx + t] = response(f, f.xc, (t + 0.5) * g.pitch);
    for (int c = 0; c < g.rx; ++c) cols[h * g.rx + c] = response(f, (c + 0.5) * g.pitch, f.yc);
  }
  for (size_t i = 0; i < hand.size(); ++i)
    for (size_t j = 0; j < hand.size(); ++j) {
      if (i == j) continue;
      const double k = -coupling * std::sqrt(std::max(0.0, hand[i].peak * hand[j].peak));
      const double *ri = &rows[i * g.tx], *cj = &cols[j * g.rx];
      for (int t = 0; t < g.tx; ++t) {
        const double a = k * ri[t];
        if (std::abs(a) < 1e-3) continue;
        double *row = sig + static_cast<size_t>(t) * static_cast<size_t>(g.rx);
        for (int c = 0; c < g.rx; ++c) row[c] += a * cj[c];
      }
    }
}

bool stray_cluster(uint64_t seed, uint64_t t_ns, const Grid &g, const std::vector<Footprint> &hand,
                   double firm_peak, Footprint *out) {
  if (hand.empty()) return false;
  const uint64_t k = static_cast<uint64_t>(static_cast<double>(t_ns) / kStrayStepNs);
  if (uniform_at(seed, kTagStray, 4 * k) >= kStrayShare) return false;
  const Footprint &h = hand[0];
  const double dist = kStrayDistMm + kStrayDistSpanMm * uniform_at(seed, kTagStray, 4 * k + 1);
  /* the hand lies behind the fingertip along the finger, towards the bottom edge first */
  const double sign = h.sa >= 0 ? 1 : -1;
  const double w = g.rx * g.pitch, hgt = g.tx * g.pitch;
  for (double side : {sign, -sign}) {
    const double x = h.xc + side * dist * h.ca, y = h.yc + side * dist * h.sa;
    if (x < 0 || x > w || y < 0 || y > hgt) continue;
    bool clear = true;
    for (const Footprint &f : hand)
      if (std::hypot(x - f.xc, y - f.yc) < kStrayClearMm) clear = false;
    if (!clear) continue;
    Footprint s;
    s.xc = x;
    s.yc = y;
    s.a = s.b = kStraySigmaMm;
    s.peak = firm_peak * (kStrayLow + kStraySpan * uniform_at(seed, kTagStray, 4 * k + 2));
    s.reach = 4 * kStraySigmaMm;
    *out = s;
    return true;
  }
  return false;
}

void add_stray(const Grid &g, const Footprint &s, double *sig) {
  int t0, t1, c0, c1;
  span(s.yc, s.reach, g.pitch, g.tx, &t0, &t1);
  span(s.xc, s.reach, g.pitch, g.rx, &c0, &c1);
  const double k2 = 1 / (2 * s.a * s.a);
  for (int t = t0; t < t1; ++t) {
    const double dy = (t + 0.5) * g.pitch - s.yc;
    const double fy = s.peak * std::exp(-dy * dy * k2);
    double *row = sig + static_cast<size_t>(t) * static_cast<size_t>(g.rx);
    for (int c = c0; c < c1; ++c) {
      const double dx = (c + 0.5) * g.pitch - s.xc;
      row[c] += fy * std::exp(-dx * dx * k2);
    }
  }
}

void add_noise(FrameRng &rng, int rows, int cols, double sigma, double *out) {
  if (rows <= 0 || cols <= 0) return;
  cols = std::min(cols, 64);
  /* unit variance after smoothing, and over calm and burst rows together */
  static const double local_gain = std::sqrt(1 - kRowMode * kRowMode - kColMode * kColMode) /
                                   std::sqrt((1 + 2 * kTapAlongRow * kTapAlongRow) *
                                             (1 + 2 * kTapAcrossRows * kTapAcrossRows));
  static const double calm = 1 / std::sqrt(1 - kBurstShare + kBurstShare * kBurstGain * kBurstGain);
  const int w = cols + 2;
  std::vector<double> white(static_cast<size_t>((rows + 2) * w)), along(static_cast<size_t>((rows + 2) * cols));
  for (double &v : white) v = rng.gauss();
  for (int r = 0; r < rows + 2; ++r) {
    const double *in = &white[static_cast<size_t>(r * w)];
    double *o = &along[static_cast<size_t>(r * cols)];
    for (int c = 0; c < cols; ++c) o[c] = kTapAlongRow * (in[c] + in[c + 2]) + in[c + 1];
  }
  double col_mode[64];
  for (int c = 0; c < cols; ++c) col_mode[c] = kColMode * rng.gauss();
  for (int r = 0; r < rows; ++r) {
    const double row_mode = kRowMode * rng.gauss();
    const double scale = sigma * calm * (rng.uniform() < kBurstShare ? kBurstGain : 1.0);
    const double *up = &along[static_cast<size_t>(r * cols)], *mid = up + cols, *down = mid + cols;
    double *o = out + static_cast<size_t>(r) * static_cast<size_t>(cols);
    for (int c = 0; c < cols; ++c) {
      const double local = local_gain * (kTapAcrossRows * (up[c] + down[c]) + mid[c]);
      o[c] += scale * (local + row_mode) + sigma * col_mode[c];
    }
  }
}

double residual_share() { return kResidual; }

}  // namespace physics
}  // namespace sim
