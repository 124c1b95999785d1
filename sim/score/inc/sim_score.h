/* Scoring of reported touches against the true contacts, frame by frame.
 *
 * Every frame the reported touches are matched to the true contacts one to one, nearest pair
 * first, within a radius in millimetres. From the matches the scorer collects:
 * - position error: distance of each matched report from its contact (median, P95, max);
 * - stationary jitter: while a contact holds still, the spread of its reported positions about
 *   their mean (RMS and largest deviation), leaving out the first frames of each still stretch
 *   while the report settles;
 * - id swaps: a contact whose reported id changes while it stays down (each change counts);
 * - ghosts: reports matched to no contact, other than the last reports of a contact that has
 *   just lifted;
 * - missed contacts: a contact down longer than the debounce time before its first report (or
 *   never reported); apart from them, the frames in which a contact down past the debounce
 *   time has no report (while it merges with another, say) are counted;
 * - touch-down delay: frames from a contact's first frame to its first report (0: reported in
 *   the frame it appears in);
 * - lift-off delay: frames after a contact's lift in which its id is still reported.
 *
 * A true contact outside the truth's display is off the sensor and counts as lifted. The true
 * contacts given are the touches to report (sim::contact_is_touch): a report on a palm or a
 * drop matches nothing and is a ghost.
 *
 * Positions are display pixels. Truth and reports may use different displays over the same
 * sensor (the panel's and the configuration's); each converts to millimetres through its own
 * display and sensor size. A recording that carries its true contacts is scored like a
 * scenario: the scorer sees only positions. */
#ifndef SIM_SCORE_H
#define SIM_SCORE_H

#include <cstdint>
#include <string>
#include <vector>

namespace score {

/* A display of width x height pixels over a sensor area of width_mm x height_mm. */
struct Geometry {
  double display_w_px = 2040, display_h_px = 1080;
  double sensor_w_mm = 160, sensor_h_mm = 84;
  double x_mm(double px) const { return px / display_w_px * sensor_w_mm; }
  double y_mm(double px) const { return px / display_h_px * sensor_h_mm; }
};

/* A true contact or a reported touch in one frame; positions in display pixels. */
struct Point {
  int id = 0;
  double x_px = 0, y_px = 0;
};

struct Options {
  Geometry truth;                   /* the display the true contacts are given in */
  Geometry reported;                /* the display the touches are reported in */
  double match_radius_mm = 8.0;     /* a report farther than this matches no contact */
  double debounce_ms = 25.0;        /* down longer than this with no report: missed */
  double still_mm = 0.01;           /* a contact moving less than this per frame holds still */
  int settle_frames = 3;            /* first frames of a still stretch left out of the jitter */
};

struct Figures {
  double radius_mm = 0;             /* the matching radius */
  long frames = 0;                  /* frames scored */
  long dropped = 0;                 /* frames marked dropped, not scored */
  long contacts = 0;                /* distinct true contacts seen */
  long matches = 0;                 /* matched report-contact pairs */
  double error_median_mm = 0, error_p95_mm = 0, error_max_mm = 0;
  long still_samples = 0;           /* reports that make the jitter */
  double jitter_rms_mm = 0, jitter_max_mm = 0;
  long id_swaps = 0;
  long ghosts = 0;                  /* ghost reports (one per report and frame) */
  long ghost_ids = 0;               /* distinct reported ids among them */
  long missed_contacts = 0;
  long unreported_frames = 0;       /* contact-frames past the debounce time without a report */
  long reported_contacts = 0;       /* contacts reported at least once */
  double down_delay_mean = 0;       /* frames, over the reported contacts */
  long down_delay_max = 0;
  long lifted_contacts = 0;         /* reported contacts that lifted while scored */
  double lift_delay_mean = 0;       /* frames */
  long lift_delay_max = 0;
  /* No id swap, no ghost, no missed contact. */
  bool clean() const { return id_swaps == 0 && ghosts == 0 && missed_contacts == 0; }
};

class Scorer {
 public:
  explicit Scorer(const Options &options = Options());

  /* One frame at time t_ms (when the panel was sampled): the contacts down and the touches
   * reported. A dropped frame (one the stack marked as carrying no usable touches) counts as a
   * frame for the delays only. */
  void frame(double t_ms, const std::vector<Point> &truth, const std::vector<Point> &reports,
             bool dropped = false);
  /* The figures so far; contacts still down count as they are. */
  Figures figures() const;
  const Options &options() const { return options_; }

 private:
  struct Contact {
    double down_ms = 0;
    long first_frame = 0;
    long first_report = -1;         /* frame index, -1: not yet */
    int last_id = -1;               /* reported id it was last matched to */
    bool missed = false;            /* down past the debounce time before its first report */
    bool down = true;
    int lingering_id = -1;          /* after the lift: the id still reported, -1 none */
    long lift_delay = 0;
    bool lifted = false;
    double prev_x = 0, prev_y = 0;  /* mm, last frame */
    std::vector<double> still_x, still_y;  /* reported positions of the current still run */
  };
  void close_still(Contact &c);
  double rx(const Point &p) const { return options_.reported.x_mm(p.x_px); }
  double ry(const Point &p) const { return options_.reported.y_mm(p.y_px); }
  double tx(const Point &p) const { return options_.truth.x_mm(p.x_px); }
  double ty(const Point &p) const { return options_.truth.y_mm(p.y_px); }

  Options options_;
  long frame_index_ = 0;
  long frames_ = 0, dropped_ = 0;
  std::vector<std::pair<int, Contact>> contacts_;  /* by true id, in order of appearance */
  std::vector<double> errors_;
  double jitter_sum_sq_ = 0, jitter_max_ = 0;
  long still_samples_ = 0;
  long swaps_ = 0, ghosts_ = 0, unreported_frames_ = 0;
  std::vector<int> ghost_ids_;
};

/* The figures as a table of one figure per line. */
std::string format_table(const Figures &f);
/* One line: the error and jitter figures and the faults. */
std::string format_summary(const Figures &f);
/* One JSON object on one line. */
std::string format_json(const Figures &f);

}  // namespace score

#endif /* SIM_SCORE_H */
