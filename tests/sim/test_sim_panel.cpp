// The panel model, the scenario format and the delta-image recordings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "sim_panel.h"
#include "sim_replay.h"
#include "sim_scenario.h"

namespace {

// Checks the simulated touch panel from the scenario description down to single node values. A
// Scenario comes from a builtin name, from builder calls or from parsed text, and a Panel built on
// it answers for a given time: truth() gives the contacts, contact_image() their signal and
// sample(), wrapped by scan() below, a whole scan. The contact tests that scan switch white noise
// off and subtract a scan taken after the lift, so the baseline drops out. The replay tests record
// one panel and play the frames on another. Scenario times are in milliseconds and panel times in
// nanoseconds; kMs converts between them.
constexpr uint64_t kMs = 1000000;

TEST(Scenario, EveryBuiltinRoundTripsThroughText) {
  std::vector<std::string> names = sim::builtin_scenario_names();
  EXPECT_GE(names.size(), 8u);
  for (const std::string &n : names) {
    sim::Scenario s, back;
    ASSERT_TRUE(sim::builtin_scenario(n, &s)) << n;
    EXPECT_EQ(s.name, n);
    std::string text = sim::format_scenario(s);
    std::string err;
    ASSERT_TRUE(sim::parse_scenario(text, &back, &err)) << n << ": " << err;
    EXPECT_TRUE(back == s) << n;
    // Formatting the parsed copy must give the same text again, so the written form is stable and
    // not merely readable by the parser.
    EXPECT_EQ(sim::format_scenario(back), text);
  }
  sim::Scenario none;
  EXPECT_FALSE(sim::builtin_scenario("nonesuch", &none));
}

// Builds one scenario through the API and the same one as hand-written text, then compares them in
// memory, after a pass through the formatter and after a pass through a file. A new statement or
// option belongs in both halves, or its parsing goes untested here.
TEST(Scenario, TheApiAndTheTextDescribeTheSameScenario) {
  sim::Scenario a;
  a.name = "everything";
  // The largest 64-bit value. A parser that went through a double would round it, since a double
  // holds only 53 significant bits.
  a.seed = 18446744073709551615ull;
  a.duration_ms = 2500.5;
  a.panel.pitch_mm = 3.9;
  a.panel.display_w = 2000;
  a.panel.display_h = 1000;
  a.panel.baseline = -2500;
  a.panel.spread = 10;
  a.panel.white_noise = 0.1;
  a.noise.push_back(sim::FreqNoise{100, -1, 80, 12.5, {250, 321}});
  a.temps.push_back(sim::TempStep{300, 45, 200});
  a.esds.push_back(sim::EsdEvent{900, 3, true});
  a.esds.push_back(sim::EsdEvent{1200, 1, false});
  // The fourth value is the time that the text writes as "dead 700". That form also sets the flag
  // which "hang" sets on its own, so the flag is true here too.
  a.esds.push_back(sim::EsdEvent{1300, 2, true, 700});
  // Assigned directly rather than through use_profile(), so the white noise of 0.1 set above is
  // not touched. The text names the profile before the noise and must end with the same pair.
  a.panel.profile = sim::PanelProfile::Ideal;
  a.add_contact(sim::ContactKind::Stylus, 1.5, 0.7).at(0, 10, 20).curve_to(400, 500, 0, 900, 300).lift(450);
  // The reference is used only up to the next add_contact() call, so it does not matter whether
  // adding a contact moves the earlier ones.
  sim::ContactSpec &w = a.add_contact(sim::ContactKind::Water, 12, 1);
  w.jitter_px = 2;
  w.line_spread = 1.5;
  w.at(10, 700, 700);
  a.add_contact(sim::ContactKind::Finger, 9.5, 1).shape(1.4, -30.5).at(20, 300, 300);
  a.add_contact(sim::ContactKind::Palm, 25, 1).shape(1.5, 0).at(20, 900, 300);
  // Differs from the formatter's input on purpose-free details that the parser must accept:
  // comments, indentation, and options in another order, such as angle before ratio. The palm
  // gives a ratio without an angle, which has to equal shape(1.5, 0).
  const char *text =
      "# all statements\n"
      "scenario everything\nseed 18446744073709551615\nduration 2500.5\n"
      "profile ideal\npitch 3.9\ndisplay 2000 1000\nbaseline -2500 10\nnoise 0.1\n"
      "freqnoise 100 -1 80 12.5 250 321\ntemp 300 45 200\nesd 900 3 hang\nesd 1200 1\nesd 1300 2 dead 700\n"
      "contact stylus 1.5 0.7\n  at 0 10 20\n  curve 400 500 0 900 300   # a bend\n  up 450\n"
      "contact water 12 1 spread 1.5 jitter 2\n  at 10 700 700\n"
      "contact finger 9.5 1 angle -30.5 ratio 1.4\n  at 20 300 300\n"
      "contact palm 25 1 ratio 1.5\n  at 20 900 300\n";
  sim::Scenario b;
  std::string err;
  ASSERT_TRUE(sim::parse_scenario(text, &b, &err)) << err;
  EXPECT_TRUE(a == b);
  sim::Scenario c;
  ASSERT_TRUE(sim::parse_scenario(sim::format_scenario(a), &c, &err)) << err;
  EXPECT_TRUE(a == c);

  const std::string path = ::testing::TempDir() + "sim_scenario_rt.txt";
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(sim::format_scenario(a).c_str(), f);
  // Closing flushes the buffered text, so it has to happen before load_scenario() opens the same
  // path.
  std::fclose(f);
  sim::Scenario d;
  ASSERT_TRUE(sim::load_scenario(path, &d, &err)) << err;
  EXPECT_TRUE(a == d);
  std::remove(path.c_str());
}

TEST(Scenario, MalformedTextIsRefusedWithItsLine) {
  // One broken text and a fragment of the message it must produce. The fragment is searched for
  // anywhere in the message, so only the entries that spell out "line N" pin the line number.
  struct Bad {
    const char *text;
    const char *reason;
  } bad[] = {
      {"scenario a\nfly 1 2\n", "line 2: unknown statement"},
      {"at 0 1 2\n", "line 1: path point outside a contact"},
      {"contact finger 8 1\n at 10 1 1\n at 5 2 2\n", "line 3: path points out of time order"},
      {"contact thumb 8 1\n", "line 1: unknown contact kind"},
      {"contact finger 0 1\n", "contact size must be positive"},
      {"seed -1\n", "bad seed"},
      {"duration x\n", "bad number"},
      {"lines 21 65\n", "1..64"},
      {"pitch 4 5\n", "takes 1 numbers"},
      {"contact finger 8 1\n up 5\n", "'up' before any path point"},
      {"contact finger 8 1\n at 10 1 1\n up 20\n at 30 1 1\n", "path point after 'up'"},
      {"freqnoise 0 -1 10 0 250\n", "band width"},
      {"noise nan\n", "bad number"},
      {"profile dreamy\n", "'profile' takes real or ideal"},
      {"contact finger 8 1 ratio 0.9\n", "axis ratio must be 1..10"},
      {"contact finger 8 1 ratio 11\n", "axis ratio must be 1..10"},
      {"contact finger 8 1 angle 30\n", "'angle' needs a 'ratio'"},
      {"contact finger 8 1 ratio 1.2 ratio 1.3\n", "'ratio' given twice"},
      {"contact finger 8 1 tilt 3\n", "unknown contact option 'tilt'"},
      {"contact finger 8 1 ratio\n", "'contact' takes kind"},
      {"contact finger 8 1 jitter x\n", "bad jitter"},
      {"contact finger 8 1 spread 1\n", "'spread' is for water contacts"},
      {"contact water 8 1 spread 11\n", "spread must be 0..10"},
      {"contact water 8 1 spread -1\n", "spread must be 0..10"},
      {"esd 100 2 dead\n", "'dead' takes a positive time in ms"},
      {"esd 100 2 dead 0\n", "'dead' takes a positive time in ms"},
      {"esd 100 2 deaf\n", "'esd' takes 2 numbers"},
  };
  for (const Bad &b : bad) {
    // A new scenario for each entry keeps the outcome independent of the texts tried before it.
    sim::Scenario s;
    std::string err;
    EXPECT_FALSE(sim::parse_scenario(b.text, &s, &err)) << b.text;
    EXPECT_NE(err.find(b.reason), std::string::npos) << b.text << " -> " << err;
  }
}

TEST(Panel, TrueContactsFollowTheirPaths) {
  sim::Scenario s;
  ASSERT_TRUE(sim::builtin_scenario("swipe", &s));  // 300,540 -> 1700,540 over 100..500, up 520
  sim::Panel swipe(s);
  EXPECT_TRUE(swipe.truth(99 * kMs).empty());
  std::vector<sim::TrueContact> t = swipe.truth(300 * kMs);
  ASSERT_EQ(t.size(), 1u);
  // At 300 ms the swipe is (300 - 100) / (500 - 100) = 0.5 of the way, so x = 300 + 0.5 * 1400 =
  // 1000.
  EXPECT_NEAR(t[0].x_px, 1000, 1e-6);
  EXPECT_NEAR(t[0].y_px, 540, 1e-6);
  EXPECT_NEAR(swipe.truth(510 * kMs)[0].x_px, 1700, 1e-6);  // held until lift
  // The lift time itself no longer belongs to the contact: at exactly 520 ms the list is already
  // empty.
  EXPECT_TRUE(swipe.truth(520 * kMs).empty());

  ASSERT_TRUE(sim::builtin_scenario("curve", &s));  // 300,850 via 1000,100 to 1700,850 over 100..700
  sim::Panel curve(s);
  t = curve.truth(400 * kMs);
  ASSERT_EQ(t.size(), 1u);
  // Halfway in time the quadratic curve weighs start, control and end point by 0.25, 0.5 and 0.25.
  // That gives x = 75 + 500 + 425 = 1000 and, below, y = 212.5 + 50 + 212.5 = 475, so the path
  // bends towards the control point without reaching it.
  EXPECT_NEAR(t[0].x_px, 0.25 * 300 + 0.5 * 1000 + 0.25 * 1700, 1e-6);
  EXPECT_NEAR(t[0].y_px, 0.25 * 850 + 0.5 * 100 + 0.25 * 850, 1e-6);

  ASSERT_TRUE(sim::builtin_scenario("flick", &s));
  sim::Panel flick(s);
  t = flick.truth(162 * kMs);
  ASSERT_EQ(t.size(), 1u);
  // True positions are not clamped to the display, so a contact may leave it while still down.
  EXPECT_GT(t[0].x_px, s.panel.display_w);  // off the edge before it lifts
  ASSERT_TRUE(sim::builtin_scenario("cross", &s));
  EXPECT_EQ(sim::Panel(s).truth(500 * kMs).size(), 2u);
}

// Takes one scan at t_ns with all 21 rows in the mutual image, stored row by row with 40 nodes
// each, so node (r, c) is mutual[r * 40 + c]. The default burst of 362 kHz lies well away from the
// 250 kHz interference used below.
sim::ScanSignals scan(const sim::Panel &p, uint64_t t_ns, double burst = 362, int noise_rows = 3) {
  sim::ScanRequest r;
  r.t_ns = t_ns;
  r.burst_khz = burst;
  r.mutual_rows = 21;
  r.noise_rows = noise_rows;
  r.self_rows = 1;
  sim::ScanSignals out;
  p.sample(r, &out);
  return out;
}

TEST(Panel, ContactKindsHaveTheirOwnShapes) {
  // Limits for one contact kind. The peak is signed, because water reads below the baseline, and
  // its width range of 0 to 40 spans the whole row and so leaves the width open.
  struct Kind {
    sim::ContactKind kind;
    double size;
    double min_peak, max_peak;
    int min_width; /* nodes above half the peak along the row */
    int max_width;
    bool lowers_self;
  } kinds[] = {{sim::ContactKind::Finger, 8, 600, 1100, 2, 4, true},
               {sim::ContactKind::Stylus, 1.5, 60, 400, 1, 2, false},
               {sim::ContactKind::Palm, 30, 800, 1200, 6, 12, true},
               {sim::ContactKind::Water, 10, -400, -50, 0, 40, true}};
  for (const Kind &k : kinds) {
    sim::Scenario s;
    s.panel.white_noise = 0;
    s.panel.spread = 0;
    // Places the contact on the centre of node (10, 20): 20.5 columns of 40 across 2025 px and
    // 10.5 rows of 21 down 1080 px. Off centre, the peak would be shared between nodes and the
    // limits would not fit.
    s.add_contact(k.kind, k.size, 1).at(0, 20.5 / 40 * 2025, 10.5 / 21 * 1080).lift(100);
    sim::Panel p(s);
    sim::ScanSignals on = scan(p, 50 * kMs), off = scan(p, 150 * kMs);
    double peak = 0;
    for (int c = 0; c < 40; ++c) {
      double d = on.mutual[10 * 40 + c] - off.mutual[10 * 40 + c];
      // Picks the largest magnitude but keeps its sign, so a negative water peak is found as well.
      if (std::abs(d) > std::abs(peak)) peak = d;
    }
    int width = 0;
    for (int c = 0; c < 40; ++c)
      if (std::abs(on.mutual[10 * 40 + c] - off.mutual[10 * 40 + c]) > std::abs(peak) / 2) ++width;
    EXPECT_GE(peak, k.min_peak) << static_cast<int>(k.kind);
    EXPECT_LE(peak, k.max_peak) << static_cast<int>(k.kind);
    EXPECT_GE(width, k.min_width) << static_cast<int>(k.kind);
    EXPECT_LE(width, k.max_width) << static_cast<int>(k.kind);
    // Checks both directions at once: a finger, palm or drop must lower the self signal of its
    // column by more than 100 counts, and a stylus must not.
    EXPECT_EQ(on.self[20] + 100 < off.self[20], k.lowers_self) << static_cast<int>(k.kind);
  }
}

// A drop with line spread: its own nodes still read negative, the nodes of its row read a weak
// positive signal that rises away from it and fades further on, rows it does not lie on stay
// clean, and without spread the row beyond the drop carries nothing.
TEST(Panel, AWaterDropLoadsItsLines) {
  // Returns the change the drop causes on its own row 10 and on row 2, eight rows away. The drop
  // sits on the centre of column 10; the contact is down at 50 ms and gone at 150 ms.
  auto row_delta = [](double spread, std::vector<double> *row, std::vector<double> *far_row) {
    sim::Scenario s;
    s.panel.white_noise = 0;
    s.panel.spread = 0;
    sim::ContactSpec &w = s.add_contact(sim::ContactKind::Water, 10, 1);
    w.line_spread = spread;
    w.at(0, 10.5 / 40 * 2025, 10.5 / 21 * 1080).lift(100);
    sim::Panel p(s);
    sim::ScanSignals on = scan(p, 50 * kMs), off = scan(p, 150 * kMs);
    row->clear();
    far_row->clear();
    for (int c = 0; c < 40; ++c) {
      row->push_back(on.mutual[10 * 40 + c] - off.mutual[10 * 40 + c]);
      far_row->push_back(on.mutual[2 * 40 + c] - off.mutual[2 * 40 + c]);
    }
  };
  std::vector<double> row, far_row;
  row_delta(1.5, &row, &far_row);
  const double own = row[10];
  EXPECT_LT(own, -50);
  /* The largest signal along the row: beyond the drop, positive, below the drop's magnitude
   * times the spread, and smaller again at the far end. */
  int top = 13;
  // Starts beyond the drop's own nodes, whose negative reading would otherwise be part of the
  // search.
  for (int c = 13; c < 40; ++c)
    if (row[c] > row[top]) top = c;
  EXPECT_GE(top, 12);
  EXPECT_LE(top, 16);
  EXPECT_GT(row[top], 0.5 * std::abs(own));
  // With a spread of 1.5 the positive signal may reach 1.5 times the drop's magnitude; the extra 1
  // leaves a count of slack.
  EXPECT_LE(row[top], 1.5 * std::abs(own) + 1);
  EXPECT_LT(row[39], 0.3 * row[top]);
  // Column 5 lies on the other side of the drop, so the signal must spread both ways along the
  // row.
  EXPECT_GT(row[5], 0);
  for (int c = 0; c < 40; ++c) {
    // Columns 8 to 12 are left out because they run through the drop itself; the quiet far row is
    // only required away from them.
    if (c < 8 || c > 12) {
      EXPECT_LT(std::abs(far_row[c]), 0.2 * row[top]) << c;
    }
  }
  row_delta(0, &row, &far_row);
  for (int c = 17; c < 40; ++c) EXPECT_LT(std::abs(row[c]), 1) << c;
}

TEST(Panel, NoiseIsStrongAtTheChargerFrequencyOnly) {
  sim::Scenario s;
  s.panel.white_noise = 2;
  // Interference from time 0 with no end (-1), strength 200, a band width of 15 and a single
  // frequency of 250.
  s.noise.push_back(sim::FreqNoise{0, -1, 200, 15, {250}});
  sim::Panel p(s);
  // Root mean square of the noise samples at one burst frequency, over 30 scans from 10 to 242 ms,
  // so that one lucky scan cannot decide the result.
  auto level = [&](double burst) {
    double sum = 0;
    int n = 0;
    for (int k = 0; k < 30; ++k) {
      sim::ScanSignals sig = scan(p, (10 + 8 * k) * kMs, burst);
      for (int16_t v : sig.noise) {
        sum += double(v) * v;
        ++n;
      }
    }
    return std::sqrt(sum / n);
  };
  // The other two bursts lie 112 and 71 kHz from the interference. They may show little more than
  // the white noise of 2, with a wider limit for the nearer one.
  double noisy = level(250), quiet = level(362), near = level(321);
  EXPECT_GT(noisy, 100);
  EXPECT_LT(quiet, 4);
  EXPECT_LT(near, 10);
}

TEST(Panel, TemperatureAndDriftMoveTheBaseline) {
  sim::Scenario s;
  s.panel.white_noise = 0;
  // Jumps to 45 degrees at 1000 ms with a ramp time of 0, so scans just before and after it see
  // the full change.
  s.temps.push_back(sim::TempStep{1000, 45, 0});
  sim::Panel p(s);
  double before = p.baseline_at(5, 5, 999 * kMs), after = p.baseline_at(5, 5, 1001 * kMs);
  // The expected factor of 20 is the step from 25 to 45 degrees. Only 2 ms separate the two
  // readings, which keeps drift inside the tolerance of 0.5.
  EXPECT_NEAR(after - before, s.panel.temp_coeff * 20, 0.5);
  sim::ScanSignals cold = scan(p, 500 * kMs), warm = scan(p, 1500 * kMs);
  EXPECT_LT(warm.self[3], cold.self[3] - 100);
  sim::Scenario d;
  d.panel.white_noise = 0;
  sim::Panel q(d);
  double lo = 1e9, hi = -1e9;
  // Two minutes sampled once a second, without any temperature step, so that the slow drift passes
  // both its extremes.
  for (int k = 0; k < 120; ++k) {
    double v = q.baseline_at(0, 0, static_cast<uint64_t>(k) * 1000 * kMs);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // The drift setting is an amplitude: the baseline swings that far to either side, hence twice
  // its value from lowest to highest.
  EXPECT_NEAR(hi - lo, 2 * d.panel.drift, 1.0);
}

// A profile switch carries a noise level that was left at the old profile's own.
TEST(Scenario, AProfileBringsItsNoiseUnlessOneWasGiven) {
  sim::Scenario s;
  EXPECT_EQ(s.panel.profile, sim::PanelProfile::Real);
  std::string err;
  ASSERT_TRUE(sim::parse_scenario("profile ideal\n", &s, &err)) << err;
  EXPECT_EQ(s.panel.profile, sim::PanelProfile::Ideal);
  EXPECT_EQ(s.panel.white_noise, 2.5);
  // The noise is stated first and differs from the real profile's own level, so the later profile
  // statement must leave it at 0.
  ASSERT_TRUE(sim::parse_scenario("noise 0\nprofile ideal\n", &s, &err)) << err;
  EXPECT_EQ(s.panel.white_noise, 0);
  sim::PanelConfig p;
  const double real_noise = p.white_noise;
  p.use_profile(sim::PanelProfile::Ideal);
  // Each switch finds the level at the outgoing profile's default and replaces it, so going there
  // and back restores the first value.
  p.use_profile(sim::PanelProfile::Real);
  EXPECT_EQ(p.white_noise, real_noise);
}

// The ideal panel is the clean model the HAL's tests were written against: a round Gaussian
// whose peak grows with the contact's size.
TEST(Panel, TheIdealPanelKeepsItsCleanModel) {
  for (double size : {6.0, 8.0, 12.0}) {
    sim::Scenario s;
    s.panel.use_profile(sim::PanelProfile::Ideal);
    s.add_contact(sim::ContactKind::Finger, size, 1).at(0, 20.5 / 40 * 2025, 10.5 / 21 * 1080).lift(100);
    sim::Panel p(s);
    std::vector<double> img;
    p.contact_image(50 * kMs, &img);
    // A contact's size is its full width at half height, and 2.355 turns that into a standard
    // deviation. The panel's own blur of 1.5 mm is added as a variance. For size 8 this gives
    // 11.54 + 2.25 = 13.79.
    const double sd = size / 2.355, sigma2 = sd * sd + 1.5 * 1.5;
    const double peak = 1100 * (1 - std::exp(-(size / 7) * (size / 7)));
    // Nodes are 4 mm apart, so the squared distance is 16 * dc * dc. For size 8 the peak is about
    // 802 and the next node about 802 * exp(-16 / 27.58) = 449. The tolerance of 1e-9 works
    // because the contact image holds neither noise nor rounding.
    for (int dc : {0, 1, 3})
      EXPECT_NEAR(img[10 * 40 + 20 + dc], peak * std::exp(-16.0 * dc * dc / (2 * sigma2)), 1e-9) << size << " " << dc;
    EXPECT_EQ(p.truth(50 * kMs)[0].axis_ratio, 1);
  }
}

// Elliptic contacts on either panel: the long axis lies where the angle says. A finger
// without a ratio draws its shape on the real panel and stays round on the ideal one.
TEST(Panel, ContactsAreEllipsesAlongTheirAngle) {
  // Counts the nodes above half the peak within six steps of node (10, 20), along its row or its
  // column. The window covers rows 4 to 16 and columns 14 to 26, so the index stays inside the
  // image.
  auto extent = [](const sim::Panel &p, bool along_row) {
    std::vector<double> img;
    p.contact_image(50 * kMs, &img);
    const double peak = img[10 * 40 + 20];
    int n = 0;
    for (int k = -6; k <= 6; ++k)
      n += (along_row ? img[10 * 40 + 20 + k] : img[(10 + k) * 40 + 20]) > peak / 2;
    return n;
  };
  for (sim::PanelProfile profile : {sim::PanelProfile::Real, sim::PanelProfile::Ideal}) {
    const char *name = sim::panel_profile_name(profile);
    for (double angle : {0.0, 90.0}) {
      sim::Scenario s;
      s.panel.use_profile(profile);
      s.add_contact(sim::ContactKind::Finger, 10, 1).shape(2.5, angle).at(0, 20.5 / 40 * 2025, 10.5 / 21 * 1080).lift(100);
      sim::Panel p(s);
      const int along = extent(p, true), across = extent(p, false);
      // Angle 0 puts the long axis along the row and 90 puts it along the column, so the
      // comparison turns round.
      if (angle == 0) EXPECT_GT(along, across) << name;
      else EXPECT_LT(along, across) << name;
      EXPECT_EQ(p.truth(50 * kMs)[0].axis_ratio, 2.5) << name;
      EXPECT_EQ(p.truth(50 * kMs)[0].angle_deg, angle) << name;
    }
    sim::Scenario s;
    s.panel.use_profile(profile);
    // No shape() call here, which leaves the choice of the ratio to the panel. The contacts come
    // back from truth() in the order they were added.
    s.add_contact(sim::ContactKind::Finger, 9, 1).at(0, 500, 500).lift(100);
    s.add_contact(sim::ContactKind::Stylus, 1.5, 1).at(0, 1500, 500).lift(100);
    std::vector<sim::TrueContact> t = sim::Panel(s).truth(50 * kMs);
    ASSERT_EQ(t.size(), 2u);
    if (profile == sim::PanelProfile::Real) {
      EXPECT_GE(t[0].axis_ratio, 1.1);
      EXPECT_LE(t[0].axis_ratio, 1.8);
    } else {
      EXPECT_EQ(t[0].axis_ratio, 1) << name;
    }
    EXPECT_EQ(t[1].axis_ratio, 1) << name;
  }
}

// A hand lays its fingers along the rows, side by side with empty columns between them, from
// the palm's edge to their tips; the palm lies beyond the edge. A person's finger lengths put
// the tips on other rows.
TEST(Panel, HandContactShowsFingersTipsAndPalm) {
  for (sim::PanelProfile profile : {sim::PanelProfile::Real, sim::PanelProfile::Ideal}) {
    const char *name = sim::panel_profile_name(profile);
    sim::Scenario s;
    s.panel.use_profile(profile);
    s.panel.white_noise = 0;
    s.panel.spread = 0;
    // The palm's edge at x = 80 mm, y = 10 mm (row 2); fingers at x = 56, 80 and 104 mm.
    sim::ContactSpec &c = s.add_contact(sim::ContactKind::Hand, 10, 1).at(0, 80 * 2025 / 160.0, 10 * 1080 / 84.0).lift(100);
    // Shortens the first finger only, so a tip that ignored its own length would show up on the
    // wrong row.
    c.hand.fingers[0].length_mm = 48;
    sim::Panel p(s);
    const std::vector<sim::TrueContact> t = p.truth(50 * kMs);
    ASSERT_EQ(t.size(), 1u) << name;
    EXPECT_EQ(t[0].kind, sim::ContactKind::Hand) << name;

    std::vector<double> img;
    p.contact_image(50 * kMs, &img);
    auto at = [&](int row, int col) { return img[static_cast<size_t>(row * 40 + col)]; };
    const double plateau = at(10, 19);
    ASSERT_GT(plateau, 300) << name;
    // Finds the last row above half the plateau, which marks a fingertip. Row r is centred at 4r +
    // 2 mm. The first tip at 10 + 48 = 58 mm falls on the centre of row 14, where the signal is no
    // longer above half, so row 13 is the last.
    auto last_row = [&](int col) {
      int last = -1;
      for (int row = 0; row < 21; ++row)
        if (at(row, col) > plateau / 2) last = row;
      return last;
    };
    EXPECT_EQ(last_row(13), 13) << name;  // 48 mm: tip at y = 58 mm
    EXPECT_EQ(last_row(19), 17) << name;  // 64 mm
    EXPECT_EQ(last_row(25), 16) << name;  // 60 mm
    EXPECT_EQ(at(10, 16), 0) << name;     // between the first two fingers
    EXPECT_EQ(at(10, 30), 0) << name;     // beyond the hand
    EXPECT_LT(at(2, 19), at(4, 19) / 2) << name;  // the base crease
    EXPECT_GT(at(0, 19), plateau / 2) << name;    // the palm
    EXPECT_GT(at(0, 29), 0) << name;   // 84 mm wide: x = 38 to 122 mm
    // Column 31 is centred at 126 mm, past the palm's edge at 122 mm, while column 29 at 118 mm is
    // still on it.
    EXPECT_EQ(at(0, 31), 0) << name;
    // Row 20 is centred at 82 mm, beyond the longest tip at 74 mm.
    EXPECT_EQ(at(20, 19), 0) << name;

    sim::ScanSignals on = scan(p, 50 * kMs), off = scan(p, 150 * kMs);
    EXPECT_LT(on.self[19] + 100, off.self[19]) << name;
  }
  sim::ContactKind kind;
  ASSERT_TRUE(sim::contact_kind_from_name("hand", &kind));
  EXPECT_EQ(kind, sim::ContactKind::Hand);
  sim::ContactSpec a, b;
  a.kind = b.kind = sim::ContactKind::Hand;
  // Removing a finger must make the specs unequal, which shows that the comparison covers the
  // hand's geometry.
  b.hand.fingers.pop_back();
  EXPECT_FALSE(a == b);
}

TEST(Replay, RecordingsRoundTripAndPlayBack) {
  sim::Scenario s;
  ASSERT_TRUE(sim::builtin_scenario("pinch", &s));
  sim::Panel live(s);
  // Samples the live panel from 100 ms on, 60 frames at 8333 microseconds each.
  sim::Replay rec = sim::record_replay(live, 100 * kMs, 8333, 60);
  ASSERT_EQ(rec.frames.size(), 60u);
  std::vector<uint8_t> bytes = rec.serialize();
  // A header of 16 bytes, then per frame 840 deltas of two bytes, a two-byte contact count and 12
  // bytes for each of the two contacts: 16 + 60 * 1706 = 102376.
  EXPECT_EQ(bytes.size(), 16u + 60u * (21 * 40 * 2 + 2 + 2 * 12));
  sim::Replay back;
  std::string err;
  ASSERT_TRUE(back.parse(bytes, &err)) << err;
  EXPECT_EQ(back.rows, 21);
  EXPECT_EQ(back.cols, 40);
  EXPECT_EQ(back.interval_us, 8333u);
  ASSERT_EQ(back.frames.size(), 60u);
  EXPECT_EQ(back.frames[30].delta, rec.frames[30].delta);
  ASSERT_EQ(back.frames[30].truth.size(), 2u);
  EXPECT_NEAR(back.frames[30].truth[1].x_px, rec.frames[30].truth[1].x_px, 1e-3);

  const std::string path = ::testing::TempDir() + "sim_replay_rt.tsrp";
  ASSERT_TRUE(rec.save(path, &err)) << err;
  sim::Replay loaded;
  ASSERT_TRUE(loaded.load(path, &err)) << err;
  EXPECT_EQ(loaded.frames.size(), 60u);
  std::remove(path.c_str());

  /* a quiet panel playing the recording shows its deltas on its baseline */
  sim::Scenario quiet;
  quiet.panel.white_noise = 0;
  sim::Panel player(quiet);
  // A recording whose size differs from the panel's 21 by 40 nodes must be turned down, even by a
  // single column.
  sim::Replay narrow = back;
  narrow.cols = 39;
  EXPECT_FALSE(player.set_replay(std::make_shared<sim::Replay>(narrow), 0));
  ASSERT_TRUE(player.set_replay(std::make_shared<sim::Replay>(back), 0));
  // One microsecond into frame 30, so the lookup cannot land on frame 29 through a boundary case.
  const uint64_t t = 30 * 8333000ull + 1000;
  sim::ScanSignals sig = scan(player, t);
  // Steps of 37 visit a spread of rows and columns without checking all 840 nodes.
  for (int i = 0; i < 21 * 40; i += 37)
    EXPECT_NEAR(sig.mutual[i], player.baseline_at(i / 40, i % 40, t) + back.frames[30].delta[i], 1.0) << i;
  EXPECT_EQ(player.truth(t).size(), 2u);
  // Past the 60 recorded frames the contacts are gone, as playback started at 0 and the quiet
  // scenario has none of its own.
  EXPECT_TRUE(player.truth(61 * 8333000ull).empty());
}

TEST(Replay, DamagedRecordingsAreRefused) {
  sim::Replay r;
  r.rows = 2;
  r.cols = 3;
  r.interval_us = 1000;
  r.has_truth = true;
  sim::ReplayFrame f;
  f.delta = {1, -2, 3, -4, 5, -6};
  sim::TrueContact c;
  c.x_px = 1;
  f.truth.push_back(c);
  r.frames.push_back(f);
  const std::vector<uint8_t> good = r.serialize();
  sim::Replay out;
  std::string err;
  // The undamaged bytes must parse first; otherwise the refusals below would prove nothing about
  // the damage.
  ASSERT_TRUE(out.parse(good, &err)) << err;
  EXPECT_EQ(out.frames[0].delta, f.delta);
  // One change to a good recording: the byte at this offset is overwritten, or the file is cut
  // there. The single frame has its 12 delta bytes at 16, the contact count at 28 and the contact
  // from 30, with the kind at 32.
  struct Damage {
    const char *name;
    size_t at;
    int value; /* -1: cut the file here */
  } damage[] = {{"magic", 0, 'X'},      {"version", 4, 2},   {"rows", 6, 0},        {"cols", 8, 65},
                {"flags", 10, 3},       {"interval", 12, 0}, {"cut frame", 20, -1}, {"cut truth", 30, -1},
                {"kind", 16 + 12 + 2 + 2, 9}, {"count", 16 + 12, 21}};
  for (const Damage &d : damage) {
    std::vector<uint8_t> b = good;
    if (d.value < 0) {
      b.resize(d.at);
    } else {
      b[d.at] = static_cast<uint8_t>(d.value);
      // The interval of 1000 takes up more than one byte, so all four have to be cleared to make
      // it zero.
      if (d.at == 12) b[13] = b[14] = b[15] = 0;
    }
    EXPECT_FALSE(out.parse(b, &err)) << d.name;
  }
  EXPECT_FALSE(out.load("/nonexistent/sim.tsrp", &err));
}

}  // namespace
