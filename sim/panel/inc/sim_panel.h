/* The simulated touch panel: the sensor as physics, driven by a scenario (or by a recorded
 * sequence of delta images), sampled by the simulated controller once per scan.
 *
 * Units and axes
 * - The sensor has `tx` transmit lines (rows) by `rx` receive lines (columns) at `pitch_mm`.
 *   Row t lies at y = (t + 0.5) * pitch, column c at x = (c + 0.5) * pitch (millimetres).
 * - Positions in scenarios and in the true-contact records are display pixels: x runs along
 *   the columns over `display_w` pixels, y along the rows over `display_h` pixels, both over
 *   the whole sensor area.
 * - The mutual image is in the units of the delivered image (the signed 16-bit samples the
 *   host's frame decoding ends with, panel RX order): a baseline with per-node spread and a
 *   slow drift, plus contacts (positive), plus noise. Noise-sensing rows are in the same units
 *   around 0. Self-capacitance counts are raw chip counts; a contact lowers them.
 * - Nodes (tx/2, 0) and (tx/2, 1) are not usable: they read a quarter of the baseline.
 *
 * Profiles
 * - Real (the default) behaves like a real capacitive panel: flat-topped contacts with long
 *   tails and an undershoot ring, elliptic fingers, negative values where one touch's row
 *   crosses another's column, a faint cluster of the hovering hand in some frames, peaks that
 *   vary between sessions, and noise that is spatially correlated, has row and column common
 *   modes, a heavier-than-Gaussian tail and a static per-node residual.
 * - Ideal is the clean model: round Gaussian contacts whose peak grows with their size,
 *   independent bounded noise. Tests that need exact values use it.
 *
 * Every sample is a pure function of the scenario and the sample time (noise is drawn from
 * the scenario seed and the time), so a scenario replays bit for bit and a panel may be
 * sampled from any thread. */
#ifndef SIM_PANEL_H
#define SIM_PANEL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

enum class ContactKind { Finger = 0, Stylus = 1, Palm = 2, Water = 3, Hand = 4 };
enum class PanelProfile { Real = 0, Ideal = 1 };

const char *contact_kind_name(ContactKind kind);
/* Fingers and styli are touches the stack must report; a palm, a drop or a whole hand laid on
 * the panel is what it must reject. */
bool contact_is_touch(ContactKind kind);
/* false for an unknown name */
bool contact_kind_from_name(const std::string &name, ContactKind *kind);
const char *panel_profile_name(PanelProfile profile);
/* false for an unknown name */
bool panel_profile_from_name(const std::string &name, PanelProfile *profile);

/* One point of a contact's path. A curved point is reached from the previous point along a
 * quadratic curve through the control point (cx, cy). */
struct Keyframe {
  double t_ms = 0;
  double x = 0, y = 0;
  bool curve = false;
  double cx = 0, cy = 0;
  bool operator==(const Keyframe &o) const;
};

/* A dip across a finger (a joint's crease), at a fraction of the finger's length from its tip. */
struct HandCrease {
  double at = 0.5;
  double depth = 0.25; /* share of the finger's signal it takes away */
  bool operator==(const HandCrease &o) const;
};

struct HandFinger {
  double offset_mm = 0;   /* across the fingers (display x) from the hand's position */
  double width_mm = 18;   /* where the finger's signal ends, side to side */
  double length_mm = 60;  /* from the tip to the base crease */
  double strength = 1;
  std::vector<HandCrease> creases{{0.3, 0.22}, {0.58, 0.3}};
  bool operator==(const HandFinger &o) const;
};

/* A hand laid flat, as one person's: fingers side by side, their tips towards the last row,
 * their bases on the palm's edge; the palm lies beyond the bases towards row 0. The contact's
 * position is the middle of the palm's edge. */
struct HandShape {
  std::vector<HandFinger> fingers{{-24, 18, 60, 1, {{0.3, 0.22}, {0.58, 0.3}}},
                                  {0, 19, 64, 1, {{0.28, 0.2}, {0.55, 0.32}}},
                                  {24, 17, 60, 1, {{0.31, 0.24}, {0.6, 0.28}}}};
  double base_depth = 0.55;   /* dip at the base creases */
  double palm_width_mm = 84;  /* across */
  double palm_length_mm = 60; /* from the bases towards row 0 */
  double palm_strength = 1.1;
  bool operator==(const HandShape &o) const;
};

struct ContactSpec {
  ContactKind kind = ContactKind::Finger;
  double size_mm = 8.0;   /* contact diameter (of the circle with the contact's area) */
  double strength = 1.0;  /* coupling: 1 a firm finger, below 0.1 a hover */
  double jitter_px = 0;   /* seeded positional tremor, pixels */
  /* Long over short axis of the contact ellipse, 1..10; 0: a finger on the real panel draws
   * its ratio and angle from the seed, any other contact is round. */
  double axis_ratio = 0;
  /* Direction of the long axis, degrees from the display's x axis towards its y axis; used
   * with a given axis ratio. */
  double angle_deg = 0;
  /* A water drop's signal along the lines it lies on: a drop loads its transmit and receive
   * lines, so the nodes of its rows and columns beyond it read a weak positive signal that
   * rises away from the drop and fades along the line. The largest such signal over the
   * drop's own peak magnitude; 0: none. Water contacts only. */
  double line_spread = 0;
  std::vector<Keyframe> path; /* down at the first point */
  double up_ms = -1;          /* lift time; < 0: at the last point */
  HandShape hand;             /* a hand contact's shape (the text format has the default) */

  ContactSpec &shape(double axis_ratio, double angle_deg);
  ContactSpec &at(double t_ms, double x, double y);
  ContactSpec &curve_to(double t_ms, double cx, double cy, double x, double y);
  ContactSpec &lift(double t_ms);
  double down_ms() const;
  double lift_ms() const;
  bool operator==(const ContactSpec &o) const;
};

/* Noise that is strong around some burst frequencies (a charger, or a fault knob). */
struct FreqNoise {
  double on_ms = 0, off_ms = -1; /* active window; off < 0: to the end */
  double amplitude = 0;          /* delivered-image units, at the centre frequency */
  double bw_khz = 15;            /* half width of each band */
  std::vector<double> freqs_khz;
  bool operator==(const FreqNoise &o) const;
};

struct TempStep {
  double t_ms = 0, celsius = 25, ramp_ms = 0;
  bool operator==(const TempStep &o) const;
};

/* Electrostatic discharge: spikes in the images for its duration; with hang the controller
 * stops scanning until sensing is restarted; with dead_ms it also answers no bus transfer for
 * that long after the discharge, so restarts fail until then. */
struct EsdEvent {
  double t_ms = 0, duration_ms = 2;
  bool hang = false;
  double dead_ms = 0;
  bool operator==(const EsdEvent &o) const;
};

struct PanelConfig {
  PanelProfile profile = PanelProfile::Real;
  int tx = 21, rx = 40;
  double pitch_mm = 4.0;
  double display_w = 2025, display_h = 1080;
  /* Mutual baseline (delivered units). A healthy panel at -2400 normalises to about 1,200
   * in every production-test capture. */
  double baseline = -2400, spread = 25;
  double drift = 6, drift_period_s = 120;
  /* Standard deviation of a sample's noise from scan to scan; on the real panel a firm
   * finger's peak is about 95 times this. */
  double white_noise = 8.5;
  double temp_coeff = -2.0;      /* delivered units per degree above 25 C */
  double self_base = 20000, self_spread = 150, self_noise = 4;
  double self_temp_coeff = -8.0; /* counts per degree above 25 C */
  /* Switches the profile; a noise level still at the old profile's default becomes the new
   * one's (8.5 on the real panel, 2.5 on the ideal one). */
  void use_profile(PanelProfile p);
  /* The default panel with the ideal profile. */
  static PanelConfig ideal();
  bool operator==(const PanelConfig &o) const;
};

struct Scenario {
  std::string name = "unnamed";
  uint64_t seed = 1;
  double duration_ms = 1000;
  PanelConfig panel;
  std::vector<ContactSpec> contacts;
  std::vector<FreqNoise> noise;
  std::vector<TempStep> temps;
  std::vector<EsdEvent> esds;

  ContactSpec &add_contact(ContactKind kind, double size_mm = 8.0, double strength = 1.0);
  bool operator==(const Scenario &o) const;
};

/* A contact's true state at one instant. */
struct TrueContact {
  int id = 0; /* index in the scenario (or the recording's id) */
  ContactKind kind = ContactKind::Finger;
  double x_px = 0, y_px = 0;
  double size_mm = 0, strength = 0;
  double axis_ratio = 1, angle_deg = 0; /* as placed (drawn ones included) */
};

/* What the controller asks of one scan. */
struct ScanRequest {
  uint64_t t_ns = 0;     /* sample time */
  double burst_khz = 0;  /* drive frequency of the latched table */
  int mutual_rows = 0;   /* up to tx */
  int noise_rows = 0;
  int self_rows = 0;
};

/* One scan's signals, per panel column. Buffers are reused between scans. */
struct ScanSignals {
  int cols = 40;               /* panel columns per row below */
  std::vector<int16_t> mutual; /* mutual_rows x rx */
  std::vector<int16_t> noise;  /* noise_rows x rx */
  std::vector<uint16_t> self;  /* self_rows x rx */
  int16_t idle_mutual = 0;     /* level of a line that no panel column uses */
  uint16_t idle_self = 0;
  bool esd = false;            /* a discharge hit this scan */
};

/* Anything the controller can scan: the panel, or a test's fixed images. */
class SignalSource {
 public:
  virtual ~SignalSource() = default;
  virtual int tx() const = 0;
  virtual int rx() const = 0;
  virtual void sample(const ScanRequest &req, ScanSignals *out) const = 0;
  /* A discharge that stops the controller happened in (from_ns, to_ns]. */
  virtual bool esd_hang(uint64_t from_ns, uint64_t to_ns) const {
    (void)from_ns;
    (void)to_ns;
    return false;
  }
  /* A discharge left the controller deaf to the bus at t_ns. */
  virtual bool bus_dead(uint64_t t_ns) const {
    (void)t_ns;
    return false;
  }
  virtual std::vector<TrueContact> truth(uint64_t t_ns) const {
    (void)t_ns;
    return {};
  }
};

class Replay;
struct ReplayFrame;

class Panel : public SignalSource {
 public:
  explicit Panel(const Scenario &scenario);
  /* From now on the contacts come from the recording; frame k of it is shown from
   * start_ns + k * its frame interval; after the last frame the delta is zero. false (and
   * nothing changes) when its rows and columns are not the panel's. */
  bool set_replay(std::shared_ptr<const Replay> replay, uint64_t start_ns = 0);

  int tx() const override { return scenario_.panel.tx; }
  int rx() const override { return scenario_.panel.rx; }
  void sample(const ScanRequest &req, ScanSignals *out) const override;
  bool esd_hang(uint64_t from_ns, uint64_t to_ns) const override;
  bool bus_dead(uint64_t t_ns) const override;
  std::vector<TrueContact> truth(uint64_t t_ns) const override;

  const Scenario &scenario() const { return scenario_; }
  /* The contact-free mutual level of node (t, c) at time t_ns (baseline, drift, temperature). */
  double baseline_at(int t, int c, uint64_t t_ns) const;
  /* Noise amplitude at a burst frequency at time t_ns (sum of the active bands). */
  double freq_noise_at(double burst_khz, uint64_t t_ns) const;
  double temperature_at(uint64_t t_ns) const;
  /* Noise-free contact signal (delivered units) of every node (tx x rx) at time t_ns: what the
   * image shows over the contact-free level, before noise (a recording's delta while one
   * plays). */
  void contact_image(uint64_t t_ns, std::vector<double> *out) const;
  /* The same for node (t, c) alone. */
  double contact_signal(int t, int c, uint64_t t_ns) const;

 private:
  struct Placed {
    TrueContact c;
    double sigma_mm;
    double peak;
    double self_gain;
    double line_spread = 0;
    const HandShape *hand = nullptr; /* a hand contact's shape */
  };
  std::vector<Placed> placed(uint64_t t_ns) const;
  /* The recording's frame shown at t_ns; null when none is. */
  const ReplayFrame *replay_frame(uint64_t t_ns) const;
  /* The mutual signal, self-count drop and coverage of the contacts or of the recording. */
  void signals(uint64_t t_ns, double *sig, double *self_drop, double *cover) const;
  /* Adds the contacts' mutual signal (tx x rx), self-count drop and coverage (rx each). */
  void contacts(const std::vector<Placed> &placed, uint64_t t_ns, double *sig, double *self_drop,
                double *cover) const;
  void ideal_ellipse(const Placed &pl, double xc_mm, double yc_mm, double *sig) const;
  /* A drop's signal along its lines; fx and fy are its coverage of each column and row. */
  void add_water_lines(const Placed &pl, double xc_mm, double yc_mm, const double *fx,
                       const double *fy, double *sig) const;
  void add_hand(const Placed &pl, double xc_mm, double yc_mm, double *sig, double *self_drop,
                double *cover) const;

  Scenario scenario_;
  std::vector<float> spread_;      /* tx x rx */
  std::vector<float> self_spread_; /* rx */
  std::vector<float> residual_;    /* tx x rx, in noise sigmas; the real panel only */
  double session_gain_ = 1;
  std::shared_ptr<const Replay> replay_;
  uint64_t replay_start_ns_ = 0;
};

}  // namespace sim

#endif /* SIM_PANEL_H */
