// The real panel's own statistics, measured the way one would measure a real panel's delta
// images: each figure must lie within 20% of what real finger contacts show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "sim_panel.h"

namespace {

constexpr uint64_t kMs = 1000000;
constexpr double kPi = 3.14159265358979323846;
constexpr int kTx = 21, kRx = 40;
constexpr double kPitch = 4.0;
// The firm finger of the reference figures.
constexpr double kFirmSize = 9.5, kFirmRatio = 1.3;

// One measured figure: printed, and checked to lie within 20% of its target.
void Figure(const char *name, double measured, double target) {
  std::printf("  %-44s %9.4f  (target %.4f)\n", name, measured, target);
  EXPECT_NEAR(measured, target, 0.2 * std::abs(target)) << name;
}

double PxX(double mm) { return mm / (kRx * kPitch) * 2025; }
double PxY(double mm) { return mm / (kTx * kPitch) * 1080; }
double NodeX(int c) { return (c + 0.5) * kPitch; }
double NodeY(int t) { return (t + 0.5) * kPitch; }

// A scenario of fingers held still from 0 to the end, at centres given in millimetres.
struct Held {
  double x_mm, y_mm, size, ratio, angle;
};
sim::Scenario HeldFingers(const std::vector<Held> &fingers, uint64_t seed = 21, double duration_ms = 1e6) {
  sim::Scenario s;
  s.seed = seed;
  s.duration_ms = duration_ms;
  for (const Held &h : fingers)
    s.add_contact(sim::ContactKind::Finger, h.size, 1).shape(h.ratio, h.angle).at(0, PxX(h.x_mm), PxY(h.y_mm)).lift(duration_ms);
  return s;
}

std::vector<double> Image(const sim::Panel &p, uint64_t t_ns) {
  std::vector<double> img;
  p.contact_image(t_ns, &img);
  return img;
}

double MaxOf(const std::vector<double> &img) { return *std::max_element(img.begin(), img.end()); }

// Largest value of the image farther than clear_mm from (x, y).
double MaxAwayFrom(const std::vector<double> &img, double x, double y, double clear_mm) {
  double m = -1e9;
  for (int t = 0; t < kTx; ++t)
    for (int c = 0; c < kRx; ++c)
      if (std::hypot(NodeX(c) - x, NodeY(t) - y) > clear_mm) m = std::max(m, img[static_cast<size_t>(t * kRx + c)]);
  return m;
}

// A time at which nothing of the hovering hand shows: the panel's response alone.
uint64_t QuietTime(const sim::Panel &p, double x, double y, double peak) {
  for (uint64_t t = 10 * kMs; t < 100000 * kMs; t += 150 * kMs)
    if (MaxAwayFrom(Image(p, t), x, y, 28) < 0.005 * peak) return t;
  ADD_FAILURE() << "no quiet time";
  return 0;
}

// ---------------------------------------------------------------------------------------
// Noise on an untouched panel, frame after frame.
TEST(PanelStatistics, Noise) {
  sim::Scenario s;
  s.seed = 33;
  s.duration_ms = 100000;
  sim::Panel panel(s);
  const int frames = 1500;
  const size_t n = kTx * kRx;
  std::vector<std::vector<double>> img(frames, std::vector<double>(n));
  sim::ScanRequest req;
  req.burst_khz = 362;
  req.mutual_rows = kTx;
  sim::ScanSignals sig;
  for (int k = 0; k < frames; ++k) {
    req.t_ns = (1000 + 8333 * static_cast<uint64_t>(k)) * 1000;
    panel.sample(req, &sig);
    for (int t = 0; t < kTx; ++t)
      for (int c = 0; c < kRx; ++c)
        img[k][t * kRx + c] = sig.mutual[t * kRx + c] - panel.baseline_at(t, c, req.t_ns);
  }
  auto usable = [](int t, int c) { return !(t == kTx / 2 && c <= 1); };
  // The static part of every node (its mean) and the noise around it.
  std::vector<double> mean(n, 0.0), first(n, 0.0);
  for (int k = 0; k < frames; ++k)
    for (size_t i = 0; i < n; ++i) {
      mean[i] += img[k][i] / frames;
      if (k < frames / 2) first[i] += img[k][i] / (frames / 2);
    }
  double var = 0, count = 0;
  for (int k = 0; k < frames; ++k)
    for (int t = 0; t < kTx; ++t)
      for (int c = 0; c < kRx; ++c)
        if (usable(t, c)) {
          double e = img[k][t * kRx + c] - mean[t * kRx + c];
          var += e * e;
          ++count;
        }
  const double sigma = std::sqrt(var / count);

  // Covariance of the noise at node pairs (t, c), (t + dt, c + dc).
  auto cov = [&](int dt, int dc) {
    double sum = 0, m = 0;
    for (int k = 0; k < frames; ++k)
      for (int t = 0; t + dt < kTx; ++t)
        for (int c = 0; c + dc < kRx; ++c) {
          if (!usable(t, c) || !usable(t + dt, c + dc)) continue;
          sum += (img[k][t * kRx + c] - mean[t * kRx + c]) * (img[k][(t + dt) * kRx + c + dc] - mean[(t + dt) * kRx + c + dc]);
          ++m;
        }
    return sum / m;
  };
  // The common mode of a row is what nodes of one row far apart still share.
  double row_mode = 0, col_mode = 0;
  for (int d = 4; d < 12; ++d) row_mode += cov(0, d) / 8;
  for (int d = 4; d < 12; ++d) col_mode += cov(d, 0) / 8;

  double beyond = 0;
  for (int k = 0; k < frames; ++k)
    for (int t = 0; t < kTx; ++t)
      for (int c = 0; c < kRx; ++c)
        if (usable(t, c) && std::abs(img[k][t * kRx + c] - mean[t * kRx + c]) > 4 * sigma) ++beyond;

  double mm = 0, nodes = 0;
  for (int t = 0; t < kTx; ++t)
    for (int c = 0; c < kRx; ++c)
      if (usable(t, c)) {
        mm += mean[t * kRx + c];
        ++nodes;
      }
  mm /= nodes;
  double resid = 0;
  for (int t = 0; t < kTx; ++t)
    for (int c = 0; c < kRx; ++c)
      if (usable(t, c)) resid += (mean[t * kRx + c] - mm) * (mean[t * kRx + c] - mm) / nodes;

  // The firm finger's peak, over people and sessions.
  double peak = 0;
  const int sessions = 40;
  for (int seed = 1; seed <= sessions; ++seed) {
    sim::Panel p(HeldFingers({{NodeX(20), NodeY(10), kFirmSize, kFirmRatio, 30}}, seed));
    peak += MaxOf(Image(p, 10 * kMs)) / sessions;
  }

  std::printf("noise (sigma %.2f delivered units)\n", sigma);
  Figure("firm finger peak over sigma", peak / sigma, 95);
  Figure("samples beyond 4 sigma", beyond / count, 0.005);
  Figure("correlation with the next column", cov(0, 1) / (sigma * sigma), 0.575);
  Figure("correlation with the next row", cov(1, 0) / (sigma * sigma), 0.575);
  Figure("row common mode / sigma", std::sqrt(row_mode) / sigma, 0.2);
  Figure("column common mode / sigma", std::sqrt(col_mode) / sigma, 0.35);
  Figure("static residual / sigma", std::sqrt(resid) / sigma, 0.4);

  // The residual stays for the session: the first half of it shows the same one; another
  // session has its own.
  sim::Scenario other = s;
  other.seed = 34;
  sim::Panel next(other);
  std::vector<double> other_mean(n, 0.0);
  for (int k = 0; k < 300; ++k) {
    req.t_ns = (3000 + 8333 * static_cast<uint64_t>(k)) * 1000;
    next.sample(req, &sig);
    for (int t = 0; t < kTx; ++t)
      for (int c = 0; c < kRx; ++c)
        other_mean[t * kRx + c] += (sig.mutual[t * kRx + c] - next.baseline_at(t, c, req.t_ns)) / 300;
  }
  double same = 0, cross = 0, norm = 0;
  for (int t = 0; t < kTx; ++t)
    for (int c = 0; c < kRx; ++c) {
      if (!usable(t, c)) continue;
      const size_t i = static_cast<size_t>(t * kRx + c);
      same += (first[i] - mm) * (mean[i] - mm);
      cross += (other_mean[i] - mm) * (mean[i] - mm);
      norm += (mean[i] - mm) * (mean[i] - mm);
    }
  EXPECT_GT(same / norm, 0.9);
  EXPECT_LT(std::abs(cross / norm), 0.3);
}

// ---------------------------------------------------------------------------------------
// The response to one firm finger, mapped every 0.25 mm by moving the finger over one node's
// cell: node (t, c) of the image with the finger at (x, y) is the response at its offset.
class ResponseMap {
 public:
  static constexpr int kSteps = 16;  // per pitch
  static constexpr int kHalf = 7 * kSteps;
  static constexpr double kStep = kPitch / kSteps;

  ResponseMap(double size, double ratio, double angle) : v_((2 * kHalf + 1) * (2 * kHalf + 1), 0.0) {
    const int t0 = 10, c0 = 20;
    uint64_t when = 0;
    for (int i = 0; i < kSteps; ++i)
      for (int j = 0; j < kSteps; ++j) {
        const double x = NodeX(c0) + i * kStep, y = NodeY(t0) + j * kStep;
        sim::Panel p(HeldFingers({{x, y, size, ratio, angle}}));
        if (i == 0 && j == 0) when = QuietTime(p, x, y, MaxOf(Image(p, 10 * kMs)));
        const std::vector<double> img = Image(p, when);
        peak_ = std::max(peak_, MaxOf(img));
        EXPECT_LT(MaxAwayFrom(img, x, y, 28), 0.005 * peak_);
        for (int t = t0 - 7; t <= t0 + 7; ++t)
          for (int c = c0 - 7; c <= c0 + 7; ++c) {
            const int gx = (c - c0) * kSteps - i, gy = (t - t0) * kSteps - j;
            if (std::abs(gx) <= kHalf && std::abs(gy) <= kHalf) at(gx, gy) = img[static_cast<size_t>(t * kRx + c)];
          }
      }
    const double centre = at(0, 0);
    for (double &x : v_) x /= centre;
  }
  double &at(int gx, int gy) { return v_[static_cast<size_t>((gy + kHalf) * (2 * kHalf + 1) + gx + kHalf)]; }
  // Bilinear between the mapped points, (x, y) in millimetres from the centre.
  double operator()(double x, double y) {
    const double u = x / kStep, w = y / kStep;
    const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(w));
    const double fu = u - i, fw = w - j;
    return (1 - fu) * (1 - fw) * at(i, j) + fu * (1 - fw) * at(i + 1, j) + (1 - fu) * fw * at(i, j + 1) + fu * fw * at(i + 1, j + 1);
  }
  // Mean over a circle of radius r around the centre.
  double radial(double r) {
    double sum = 0;
    for (int k = 0; k < 360; ++k) sum += (*this)(r * std::cos(k * kPi / 180), r * std::sin(k * kPi / 180));
    return sum / 360;
  }
  // Calls f(x, y, value) for every mapped point within radius r.
  void each(double r, const std::function<void(double, double, double)> &f) {
    for (int gy = -kHalf; gy <= kHalf; ++gy)
      for (int gx = -kHalf; gx <= kHalf; ++gx)
        if (std::hypot(gx * kStep, gy * kStep) <= r) f(gx * kStep, gy * kStep, at(gx, gy));
  }

 private:
  std::vector<double> v_;
  double peak_ = 0;
};

TEST(PanelStatistics, ShapeOfAFirmFinger) {
  const double angle = 30, a = kFirmSize / 2 * std::sqrt(kFirmRatio), b = kFirmSize / 2 / std::sqrt(kFirmRatio);
  ResponseMap m(kFirmSize, kFirmRatio, angle);
  const double ca = std::cos(angle * kPi / 180), sa = std::sin(angle * kPi / 180);
  const double cell = ResponseMap::kStep * ResponseMap::kStep, contact = kPi * a * b;
  double above_half = 0, above_quarter = 0, lowest = 0;
  double w = 0, wx = 0, wy = 0, wpp = 0, wqq = 0, wpq = 0;
  m.each(28, [&](double x, double y, double v) {
    if (v >= 0.5) above_half += cell;
    if (v >= 0.25) above_quarter += cell;
    lowest = std::min(lowest, v);
    if (v <= 0) return;
    const double p = x * ca + y * sa, q = -x * sa + y * ca;
    w += v;
    wx += v * x;
    wy += v * y;
    wpp += v * p * p;
    wqq += v * q * q;
    wpq += v * p * q;
  });
  std::printf("shape of a firm finger (%.1f mm, axis ratio %.1f)\n", kFirmSize, kFirmRatio);
  Figure("value over peak 3 mm from the centre", m.radial(3), 0.94);
  Figure("value over peak 6 mm from the centre", m.radial(6), 0.60);
  Figure("value over peak 10 mm from the centre", m.radial(10), 0.135);
  Figure("area above 50% of peak / contact area", above_half / contact, 2.0);
  Figure("area above 25% of peak / contact area", above_quarter / contact, 3.2);
  // Second moments add under blurring: what the blob has beyond the contact's is the blur.
  Figure("blur across the finger, mm", std::sqrt(wqq / w - b * b / 4), 3.4);
  Figure("blur along the finger, mm", std::sqrt(wpp / w - a * a / 4), 4.2);
  Figure("undershoot ring / peak", lowest, -0.05);
  // The blob's axis is the contact's, and its centre is the contact's centre.
  EXPECT_NEAR(wpq / w, 0, 0.01 * wpp / w);
  EXPECT_NEAR(wx / w, 0, 0.02);
  EXPECT_NEAR(wy / w, 0, 0.02);
}

// The peak of a firm finger, at a node or half way to the next one, at several angles.
TEST(PanelStatistics, PeakHardlyDependsOnSizeOrPlace) {
  double by_size = 0, between = 0;
  int n = 0;
  for (int angle = 0; angle < 180; angle += 15, ++n) {
    auto peak = [&](double size, double dx, double dy) {
      sim::Panel p(HeldFingers({{NodeX(20) + dx, NodeY(10) + dy, size, kFirmRatio, double(angle)}}));
      return MaxOf(Image(p, 10 * kMs));
    };
    const double on = peak(kFirmSize, 0, 0);
    by_size += peak(15, 0, 0) / peak(7.5, 0, 0) - 1;
    between += 1 - (peak(kFirmSize, kPitch / 2, 0) + peak(kFirmSize, 0, kPitch / 2)) / (2 * on);
  }
  std::printf("peak\n");
  Figure("peak rise from a 7.5 mm to a 15 mm contact", by_size / n, 0.07);
  std::printf("  %-44s %9.4f  (target below 0.01)\n", "peak drop half way between nodes", between / n);
  EXPECT_LE(between / n, 0.012);
}

TEST(PanelStatistics, PeaksVaryBetweenSessions) {
  double sum = 0, sum2 = 0;
  const int sessions = 300;
  for (int seed = 1; seed <= sessions; ++seed) {
    sim::Panel p(HeldFingers({{NodeX(20), NodeY(10), kFirmSize, kFirmRatio, 0}}, seed));
    const double v = MaxOf(Image(p, 10 * kMs));
    sum += v;
    sum2 += v * v;
  }
  const double mean = sum / sessions;
  std::printf("sessions\n");
  Figure("spread of a firm finger's peak / its mean", std::sqrt(sum2 / sessions - mean * mean) / mean, 0.08);
}

// Fingers that draw their own shape, one after the other at places all over the panel.
TEST(PanelStatistics, ContactsAreEllipticAndTheBlobFollowsThem) {
  sim::Scenario s;
  s.seed = 5;
  const int fingers = 1000;
  uint64_t lcg = 12345;
  auto uniform = [&lcg] {
    lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(lcg >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < fingers; ++i)
    s.add_contact(sim::ContactKind::Finger, 8 + 3 * uniform(), 1)
        .at(i * 10.0, PxX(16 + 128 * uniform()), PxY(16 + 52 * uniform()))
        .lift(i * 10.0 + 10);
  s.duration_ms = fingers * 10.0;
  sim::Panel panel(s);
  std::vector<double> drawn, blob;
  double angle_error = 0, dx = 0, dy = 0, rms = 0;
  int elongated = 0;
  for (int i = 0; i < fingers; ++i) {
    const uint64_t t = static_cast<uint64_t>(i * 10 + 5) * kMs;
    const std::vector<sim::TrueContact> truth = panel.truth(t);
    ASSERT_EQ(truth.size(), 1u);
    const sim::TrueContact &c = truth[0];
    const double x0 = c.x_px / 2025 * kRx * kPitch, y0 = c.y_px / 1080 * kTx * kPitch;
    const std::vector<double> img = Image(panel, t);
    const double peak = MaxOf(img);
    double w = 0, wx = 0, wy = 0, wxx = 0, wyy = 0, wxy = 0;
    for (int r = 0; r < kTx; ++r)
      for (int col = 0; col < kRx; ++col) {
        const double v = img[static_cast<size_t>(r * kRx + col)];
        if (v < 0.15 * peak || std::hypot(NodeX(col) - x0, NodeY(r) - y0) > 20) continue;
        w += v;
        wx += v * NodeX(col);
        wy += v * NodeY(r);
      }
    const double cx = wx / w, cy = wy / w;
    for (int r = 0; r < kTx; ++r)
      for (int col = 0; col < kRx; ++col) {
        const double v = img[static_cast<size_t>(r * kRx + col)];
        if (v < 0.15 * peak || std::hypot(NodeX(col) - x0, NodeY(r) - y0) > 20) continue;
        const double ex = NodeX(col) - cx, ey = NodeY(r) - cy;
        wxx += v * ex * ex;
        wyy += v * ey * ey;
        wxy += v * ex * ey;
      }
    wxx /= w;
    wyy /= w;
    wxy /= w;
    const double mid = (wxx + wyy) / 2, half = std::sqrt((wxx - wyy) * (wxx - wyy) / 4 + wxy * wxy);
    drawn.push_back(c.axis_ratio);
    blob.push_back(std::sqrt((mid + half) / (mid - half)));
    if (c.axis_ratio >= 1.2) {
      double d = std::fmod(std::abs(0.5 * std::atan2(2 * wxy, wxx - wyy) * 180 / kPi - c.angle_deg), 180.0);
      angle_error += std::min(d, 180 - d);
      ++elongated;
    }
    dx += (cx - x0) / fingers;
    dy += (cy - y0) / fingers;
    rms += ((cx - x0) * (cx - x0) + (cy - y0) * (cy - y0)) / fingers;
  }
  std::sort(drawn.begin(), drawn.end());
  std::sort(blob.begin(), blob.end());
  std::printf("orientation (%d fingers)\n", fingers);
  Figure("median axis ratio of the contacts", drawn[fingers / 2], 1.3);
  Figure("median axis ratio of the blobs", blob[fingers / 2], 1.3);
  EXPECT_GE(drawn.front(), 1.1);
  EXPECT_LE(drawn.back(), 1.8);
  EXPECT_LT(drawn[fingers / 10], 1.2);
  EXPECT_GT(drawn[fingers * 9 / 10], 1.5);
  std::printf("  %-44s %9.4f  (target a few)\n", "blob axis off the contact's, degrees", angle_error / elongated);
  EXPECT_LT(angle_error / elongated, 3.0);
  // The centroid scatters with the place between nodes, but does not lean anywhere.
  std::printf("  %-44s %9.4f  %.4f (rms %.3f mm)\n", "mean centroid offset x, y, mm", dx, dy, std::sqrt(rms));
  EXPECT_LT(std::abs(dx), 0.1);
  EXPECT_LT(std::abs(dy), 0.1);
}

// Two touches of one hand, far apart: where the row of one crosses the column of the other.
TEST(PanelStatistics, NegativesWhereTouchesCross) {
  const int ta = 4, ca = 8, tb = 16, cb = 30;
  sim::Panel panel(HeldFingers({{NodeX(ca), NodeY(ta), kFirmSize, kFirmRatio, 0},
                                {NodeX(cb), NodeY(tb), kFirmSize, kFirmRatio, 0}}));
  double sum = 0, lowest = 0, none = 0;
  int n = 0;
  for (uint64_t t = 10 * kMs; t < 300000 * kMs; t += 100 * kMs) {
    const std::vector<double> img = Image(panel, t);
    const double peak = (img[ta * kRx + ca] + img[tb * kRx + cb]) / 2;
    for (double v : {img[ta * kRx + cb], img[tb * kRx + ca]}) {
      sum += v / peak;
      lowest = std::min(lowest, v / peak);
      ++n;
    }
    // Away from both rows and columns nothing is negative beyond the rings.
    none = std::min(none, img[10 * kRx + 20] / peak);
  }
  std::printf("crossings (%d samples)\n", n);
  Figure("mean value where touches cross / peak", sum / n, -0.017);
  Figure("lowest value where touches cross / peak", lowest, -0.08);
  EXPECT_GT(none, -0.002);
}

// One finger held for minutes: the rest of the hand shows now and then.
TEST(PanelStatistics, TheHoveringHandShowsInAQuarterOfTheFrames) {
  const double x = 60, y = 40;
  sim::Panel panel(HeldFingers({{x, y, kFirmSize, kFirmRatio, 20}}));
  int frames = 0, with_stray = 0;
  double low = 1, high = 0;
  for (uint64_t t = 10 * kMs; t < 900000 * kMs; t += 150 * kMs, ++frames) {
    const std::vector<double> img = Image(panel, t);
    const double peak = MaxOf(img);
    const double away = MaxAwayFrom(img, x, y, 22) / peak;
    if (away < 0.015) continue;
    ++with_stray;
    low = std::min(low, away);
    high = std::max(high, away);
  }
  std::printf("hovering hand (%d frames)\n", frames);
  Figure("frames with a stray cluster", static_cast<double>(with_stray) / frames, 0.25);
  Figure("faintest stray cluster / peak", low, 0.03);
  Figure("strongest stray cluster / peak", high, 0.10);
}

}  // namespace
