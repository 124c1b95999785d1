/* Scoring of reported touches against the true contacts. */
#include "sim_score.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace score {

namespace {

// Holds the sum of squares rather than an RMS, so that runs of different lengths can be added up
// and one root taken over all samples at the end.
struct Spread {
  double sum_sq = 0, max = 0;
  long n = 0;
};

/* Deviation of a still run's reports from their mean, past its settling frames. */
Spread still_spread(const std::vector<double> &xs, const std::vector<double> &ys, int settle) {
  Spread s;
  const size_t from = settle > 0 ? (size_t)settle : 0;
  // At least two reports must remain after settling, since a single one is its own mean and would
  // add a false deviation of 0. With settle 3, a run of 4 gives nothing and a run of 5 gives two
  // samples.
  if (xs.size() <= from + 1) return s;
  double mx = 0, my = 0;
  for (size_t i = from; i < xs.size(); ++i) {
    mx += xs[i];
    my += ys[i];
  }
  const double n = (double)(xs.size() - from);
  mx /= n;
  my /= n;
  // Two remaining reports at x 1.0 and 1.2 with equal y have their mean at 1.1 and deviate by 0.1
  // each: sum_sq 0.02, max 0.1, n 2.
  for (size_t i = from; i < xs.size(); ++i) {
    const double d = std::hypot(xs[i] - mx, ys[i] - my);
    s.sum_sq += d * d;
    s.max = std::max(s.max, d);
    ++s.n;
  }
  return s;
}

/* Nearest-rank percentile of sorted values. */
double percentile(const std::vector<double> &sorted, double p) {
  if (sorted.empty()) return 0;
  // The result is one of the values, never an interpolation. Of 10 values, 0.95 gives rank
  // ceil(9.5) = 10, the largest, and 0.5 gives rank 5, the lower of the middle two.
  size_t rank = (size_t)std::ceil(p * (double)sorted.size());
  if (rank < 1) rank = 1;
  return sorted[std::min(rank, sorted.size()) - 1];
}

/* No contact held still: there is no jitter to show, which is not a jitter of 0. */
std::string jitter_text(const Figures &f, bool withMax) {
  if (f.still_samples <= 0) return "not measured";
  char b[64];
  if (withMax) {
    std::snprintf(b, sizeof b, "rms %.3f mm   max %.3f mm", f.jitter_rms_mm, f.jitter_max_mm);
  } else {
    std::snprintf(b, sizeof b, "%.3f mm", f.jitter_rms_mm);
  }
  return b;
}

}  // namespace

Scorer::Scorer(const Options &options) : options_(options) {}

// Adds the contact's still run to the totals and empties it, so the next run has to settle again.
// A run that is empty or too short adds nothing, so callers need not check.
void Scorer::close_still(Contact &c) {
  const Spread s = still_spread(c.still_x, c.still_y, options_.settle_frames);
  jitter_sum_sq_ += s.sum_sq;
  jitter_max_ = std::max(jitter_max_, s.max);
  still_samples_ += s.n;
  c.still_x.clear();
  c.still_y.clear();
}

// Works in a fixed order: lifts, new contacts, matching, the figures of each contact, then the
// unmatched reports. Lifts come first so that an id's old record is closed before its reports are
// judged, and an id that returns after an absence gets a fresh record.
void Scorer::frame(double t_ms, const std::vector<Point> &all, const std::vector<Point> &reports,
                   bool dropped) {
  // Advances on dropped frames too, unlike frames_, because the touch-down delay is a difference
  // of these indices.
  const long k = frame_index_++;
  /* Only what is on the sensor can be reported. */
  std::vector<Point> truth;
  for (const Point &p : all) {
    // The far edges are outside: on a display 2040 wide, x 2039.9 is on the sensor and 2040 is
    // off.
    if (p.x_px >= 0 && p.x_px < options_.truth.display_w_px && p.y_px >= 0 &&
        p.y_px < options_.truth.display_h_px) {
      truth.push_back(p);
    }
  }
  // A true id that was used again has several records, of which only the one still down may be
  // continued; null means the contact is new.
  auto down_record = [&](int id) -> Contact * {
    for (auto it = contacts_.rbegin(); it != contacts_.rend(); ++it) {
      if (it->first == id && it->second.down) return &it->second;
    }
    return nullptr;
  };
  /* Contacts that are gone have lifted; their last id may still be reported for a while. */
  for (auto &entry : contacts_) {
    Contact &c = entry.second;
    if (!c.down) continue;
    const bool present = std::any_of(truth.begin(), truth.end(),
                                     [&](const Point &p) { return p.id == entry.first; });
    if (present) continue;
    c.down = false;
    c.lifted = true;
    // A contact that was never reported has no id that could linger.
    c.lingering_id = c.first_report >= 0 ? c.last_id : -1;
    close_still(c);
  }
  std::vector<Contact *> of(truth.size(), nullptr);
  for (size_t i = 0; i < truth.size(); ++i) {
    Contact *c = down_record(truth[i].id);
    if (c == nullptr) {
      Contact fresh;
      fresh.down_ms = t_ms;
      fresh.first_frame = k;
      // The starting position matters when the first frame is dropped: the next scored frame then
      // measures its movement from here.
      fresh.prev_x = tx(truth[i]);
      fresh.prev_y = ty(truth[i]);
      contacts_.emplace_back(truth[i].id, fresh);
      c = &contacts_.back().second;
    }
    of[i] = c;
  }
  /* The vector may have grown: look the records up again. */
  for (size_t i = 0; i < truth.size(); ++i) of[i] = down_record(truth[i].id);

  // Lifts and new contacts are already recorded, so a contact that appears in dropped frame 4 and
  // is first reported in frame 5 has a touch-down delay of 1. The reports are not read, and
  // lingering ids and still runs stay as they were.
  if (dropped) {
    ++dropped_;
    return;
  }
  ++frames_;

  struct Pair {
    double d;
    size_t t, r;
  };
  std::vector<Pair> pairs;
  for (size_t t = 0; t < truth.size(); ++t) {
    for (size_t r = 0; r < reports.size(); ++r) {
      // Compared in millimetres because the displays may differ: 1020 of 2040 pixels and 510 of
      // 1020 are both at 80 mm on a sensor 160 mm wide.
      const double d = std::hypot(rx(reports[r]) - tx(truth[t]), ry(reports[r]) - ty(truth[t]));
      if (d <= options_.match_radius_mm) pairs.push_back({d, t, r});
    }
  }
  // Nearest first is greedy and does not seek the most matches. With contacts at 0 and 5 mm and
  // reports at 3 and 9 mm, the pair 5-3 is taken first, which leaves the contact at 0 and the
  // report at 9 unmatched. The stable sort keeps equal distances in input order, so results
  // repeat.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.d < b.d; });
  std::vector<int> match_of_truth(truth.size(), -1), match_of_report(reports.size(), -1);
  for (const Pair &p : pairs) {
    if (match_of_truth[p.t] >= 0 || match_of_report[p.r] >= 0) continue;
    match_of_truth[p.t] = (int)p.r;
    match_of_report[p.r] = (int)p.t;
    errors_.push_back(p.d);
  }

  for (size_t t = 0; t < truth.size(); ++t) {
    Contact &c = *of[t];
    const double x = tx(truth[t]), y = ty(truth[t]);
    // A contact's first frame has no earlier position to compare with and is never still. After
    // dropped frames the step covers all movement since the last scored frame.
    const bool still = k > c.first_frame && std::hypot(x - c.prev_x, y - c.prev_y) < options_.still_mm;
    c.prev_x = x;
    c.prev_y = y;
    if (match_of_truth[t] < 0) {
      // Strictly longer: with 25 ms, a contact down at 100 ms is not yet counted at 125 ms but is
      // at 126 ms. Frames after the first report count as unreported too, while missed is set only
      // before it and stays set if a report follows.
      if (t_ms - c.down_ms > options_.debounce_ms) {
        ++unreported_frames_;
        if (c.first_report < 0) c.missed = true;
      }
      // A gap in the reports ends the still run, even if the contact itself did not move.
      close_still(c);
      continue;
    }
    const Point &r = reports[(size_t)match_of_truth[t]];
    // last_id outlives frames without a report, so an id that changes across a gap counts as a
    // swap. Negative values mean none, so reported ids are expected to be 0 or more.
    if (c.last_id >= 0 && c.last_id != r.id) ++swaps_;
    c.last_id = r.id;
    if (c.first_report < 0) c.first_report = k;
    // The report of a moving frame belongs to no run; the one before it is closed here.
    if (!still) {
      close_still(c);
      continue;
    }
    c.still_x.push_back(rx(r));
    c.still_y.push_back(ry(r));
  }

  // Marks the lifted contacts whose id was seen in this frame. Each accounts for one report per
  // frame, so a second report with the same id is a ghost unless another lifted contact lingers
  // under that id.
  std::vector<bool> lingering_seen(contacts_.size(), false);
  for (size_t r = 0; r < reports.size(); ++r) {
    if (match_of_report[r] >= 0) continue;
    bool lingering = false;
    for (size_t i = 0; i < contacts_.size() && !lingering; ++i) {
      Contact &c = contacts_[i].second;
      if (!c.down && c.lingering_id >= 0 && c.lingering_id == reports[r].id && !lingering_seen[i]) {
        lingering_seen[i] = true;
        c.lift_delay += 1;
        lingering = true;
      }
    }
    if (lingering) continue;
    ++ghosts_;
    if (std::find(ghost_ids_.begin(), ghost_ids_.end(), reports[r].id) == ghost_ids_.end()) {
      ghost_ids_.push_back(reports[r].id);
    }
  }
  // Lingering must be unbroken over the scored frames. If an id is reported in the lift frame and
  // the next one, is absent in the third and returns in the fourth, the lift-off delay is 2 and
  // the last report is a ghost.
  for (size_t i = 0; i < contacts_.size(); ++i) {
    if (!lingering_seen[i]) contacts_[i].second.lingering_id = -1;
  }
}

Figures Scorer::figures() const {
  Figures f;
  f.radius_mm = options_.match_radius_mm;
  f.frames = frames_;
  f.dropped = dropped_;
  f.contacts = (long)contacts_.size();
  f.matches = (long)errors_.size();
  std::vector<double> sorted = errors_;
  std::sort(sorted.begin(), sorted.end());
  f.error_median_mm = percentile(sorted, 0.5);
  f.error_p95_mm = percentile(sorted, 0.95);
  f.error_max_mm = sorted.empty() ? 0 : sorted.back();

  double sum_sq = jitter_sum_sq_, max = jitter_max_;
  long n = still_samples_;
  long downSum = 0, liftSum = 0;
  for (const auto &entry : contacts_) {
    const Contact &c = entry.second;
    // Runs still open are measured without being closed, so figures() changes nothing and scoring
    // can go on after it. Closed runs are empty here and are not counted twice.
    const Spread s = still_spread(c.still_x, c.still_y, options_.settle_frames);
    sum_sq += s.sum_sq;
    max = std::max(max, s.max);
    n += s.n;
    if (c.missed) ++f.missed_contacts;
    // Contacts never reported stay out of both delay means; they can show up only as missed.
    if (c.first_report < 0) continue;
    ++f.reported_contacts;
    // First seen in frame 10 and first reported in frame 12 gives 2.
    const long down = c.first_report - c.first_frame;
    downSum += down;
    f.down_delay_max = std::max(f.down_delay_max, down);
    if (c.lifted) {
      ++f.lifted_contacts;
      liftSum += c.lift_delay;
      f.lift_delay_max = std::max(f.lift_delay_max, c.lift_delay);
    }
  }
  f.still_samples = n;
  // One root over all samples, so a long still run weighs more than a short one.
  f.jitter_rms_mm = n > 0 ? std::sqrt(sum_sq / (double)n) : 0;
  f.jitter_max_mm = max;
  f.id_swaps = swaps_;
  f.ghosts = ghosts_;
  f.ghost_ids = (long)ghost_ids_.size();
  f.unreported_frames = unreported_frames_;
  f.down_delay_mean = f.reported_contacts > 0 ? (double)downSum / (double)f.reported_contacts : 0;
  f.lift_delay_mean = f.lifted_contacts > 0 ? (double)liftSum / (double)f.lifted_contacts : 0;
  return f;
}

std::string format_table(const Figures &f) {
  char b[1024];
  // The temporary string from jitter_text lives until the call ends, which keeps its c_str()
  // valid.
  std::snprintf(b, sizeof b,
                "score: %ld frames (%ld dropped), %ld true contacts, %ld reports matched within %.1f mm\n"
                "  position error      median %.3f mm   P95 %.3f mm   max %.3f mm\n"
                "  stationary jitter   %s   (%ld reports)\n"
                "  id swaps            %ld\n"
                "  ghost touches       %ld reports (%ld ids)\n"
                "  missed contacts     %ld   (frames without a report past the debounce time: %ld)\n"
                "  touch-down delay    mean %.2f   max %ld frames   (%ld contacts reported)\n"
                "  lift-off delay      mean %.2f   max %ld frames   (%ld contacts lifted)\n",
                f.frames, f.dropped, f.contacts, f.matches, f.radius_mm, f.error_median_mm,
                f.error_p95_mm, f.error_max_mm, jitter_text(f, true).c_str(),
                f.still_samples, f.id_swaps, f.ghosts, f.ghost_ids, f.missed_contacts,
                f.unreported_frames, f.down_delay_mean,
                f.down_delay_max, f.reported_contacts, f.lift_delay_mean, f.lift_delay_max,
                f.lifted_contacts);
  return b;
}

std::string format_summary(const Figures &f) {
  char b[512];
  std::snprintf(b, sizeof b,
                "score: error median %.3f mm, P95 %.3f mm, max %.3f mm; jitter %s; "
                "%ld id swaps, %ld ghosts, %ld missed; touch-down %.2f, lift-off %.2f frames: %s",
                f.error_median_mm, f.error_p95_mm, f.error_max_mm, jitter_text(f, false).c_str(), f.id_swaps,
                f.ghosts, f.missed_contacts, f.down_delay_mean, f.lift_delay_mean,
                f.clean() ? "clean" : "FAULTS");
  return b;
}

// Jitter without samples is written as 0 here, not as text; a reader has to check still_samples to
// tell it from a measured 0.
std::string format_json(const Figures &f) {
  char b[1024];
  std::snprintf(b, sizeof b,
                "{\"radius_mm\":%.1f,\"frames\":%ld,\"dropped\":%ld,\"contacts\":%ld,\"matches\":%ld,"
                "\"error_median_mm\":%.4f,\"error_p95_mm\":%.4f,\"error_max_mm\":%.4f,"
                "\"jitter_rms_mm\":%.4f,\"jitter_max_mm\":%.4f,\"still_samples\":%ld,"
                "\"id_swaps\":%ld,\"ghosts\":%ld,\"ghost_ids\":%ld,\"missed_contacts\":%ld,"
                "\"unreported_frames\":%ld,\"reported_contacts\":%ld,\"down_delay_mean\":%.3f,"
                "\"down_delay_max\":%ld,\"lifted_contacts\":%ld,\"lift_delay_mean\":%.3f,"
                "\"lift_delay_max\":%ld,\"clean\":%s}",
                f.radius_mm, f.frames, f.dropped, f.contacts, f.matches, f.error_median_mm,
                f.error_p95_mm, f.error_max_mm, f.jitter_rms_mm, f.jitter_max_mm, f.still_samples,
                f.id_swaps, f.ghosts, f.ghost_ids, f.missed_contacts, f.unreported_frames,
                f.reported_contacts,
                f.down_delay_mean, f.down_delay_max, f.lifted_contacts, f.lift_delay_mean,
                f.lift_delay_max, f.clean() ? "true" : "false");
  return b;
}

}  // namespace score
