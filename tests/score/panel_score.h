// Scoring the library's touches on the simulated panel: the harness's options for the panel's
// display and the library's, and the points of one frame.
#ifndef TESTS_SCORE_PANEL_SCORE_H
#define TESTS_SCORE_PANEL_SCORE_H

#include <vector>

#include "sim_panel.h"
#include "sim_score.h"
#include "vexa.h"

namespace score_test {

/* Truth in the panel's display, reports in the configuration's, over the same sensor; the
 * debounce time is the touch-down time and the frame every new touch is held for. */
inline score::Options panel_options(const sim::PanelConfig &panel, const vexa_config &config) {
  const vexa_cfg_geometry &g = config.geometry;
  score::Options o;
  o.truth = {panel.display_w, panel.display_h, panel.rx * panel.pitch_mm, panel.tx * panel.pitch_mm};
  o.reported = {(double)g.displayX, (double)g.displayY, g.cols * g.sensorPitchX / 1000.0,
                g.rows * g.sensorPitchY / 1000.0};
  o.debounce_ms = config.debounce.touchDownNormal / 1000.0 + 2 * 8.333;
  return o;
}

inline std::vector<score::Point> true_points(const std::vector<sim::TrueContact> &contacts) {
  std::vector<score::Point> points;
  for (const sim::TrueContact &c : contacts)
    if (sim::contact_is_touch(c.kind)) points.push_back({c.id, c.x_px, c.y_px});
  return points;
}

inline std::vector<score::Point> reported_points(const vexa_output_frame &frame) {
  std::vector<score::Point> points;
  for (int32_t i = 0; i < frame.numTouch; ++i) {
    points.push_back({frame.touches[i].id, (double)frame.touches[i].x, (double)frame.touches[i].y});
  }
  return points;
}

}  // namespace score_test

#endif
