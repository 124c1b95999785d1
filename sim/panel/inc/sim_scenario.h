/* Scenario text format, and the built-in scenarios.
 *
 * One statement per line; '#' starts a comment; numbers are decimal; times in milliseconds,
 * positions in display pixels, sizes in millimetres.
 *   scenario <name>                       name (one word)
 *   profile <real|ideal>                  panel physics (default real); a noise level not
 *                                         given yet becomes the profile's own
 *   seed <n>                              seed of every random draw (0..2^64-1)
 *   duration <ms>
 *   lines <tx> <rx>                       sensor lines (default 21 40)
 *   pitch <mm>
 *   display <width px> <height px>
 *   baseline <mean> <spread>              mutual baseline and per-node spread (delivered units)
 *   drift <amplitude> <period s>          slow common drift of the baseline
 *   noise <sigma>                         noise of every sample (standard deviation)
 *   tempco <mutual per C> <self per C>
 *   self <base counts> <spread> <noise sigma>
 *   freqnoise <on> <off> <amplitude> <band half width kHz> <f1 kHz> [f2 ...]
 *                                         noise strong near the given burst frequencies
 *                                         (a charger); off < 0 lasts to the end
 *   temp <t> <celsius> <ramp ms>          temperature step (from 25 C)
 *   esd <t> <duration ms> [hang] [dead <ms>]
 *                                         discharge; hang stops the controller, dead also
 *                                         leaves it deaf to the bus for that long
 *   contact <finger|stylus|palm|water> <size mm> <strength> [ratio <r> [angle <deg>]] [jitter <px>]
 *           [spread <s>]                  size: diameter of the circle of the contact's area;
 *                                         ratio: long over short axis (1..10), angle: of the
 *                                         long axis from the x axis towards y (default 0);
 *                                         without a ratio a finger on the real panel draws
 *                                         both from the seed, other contacts are round;
 *                                         spread (water only, 0..10): the drop's signal along
 *                                         its lines over its own peak
 *     at <t> <x> <y>                      path point, reached along a straight line
 *     curve <t> <cx> <cy> <x> <y>         path point, reached along a curve through (cx, cy)
 *     up <t>                              lift (default: at the last point)
 * Path statements belong to the contact above them; points must come in time order. */
#ifndef SIM_SCENARIO_H
#define SIM_SCENARIO_H

#include <string>
#include <vector>

#include "sim_panel.h"

namespace sim {

/* false with "line N: reason" in *err */
bool parse_scenario(const std::string &text, Scenario *out, std::string *err);
bool load_scenario(const std::string &path, Scenario *out, std::string *err);
/* The text form; parse_scenario(format_scenario(s)) == s. */
std::string format_scenario(const Scenario &s);

/* Built-in scenarios by name: "tap", "hold", "swipe", "curve", "pinch", "cross", "palm",
 * "flick", "water", "wet", "esd". false for an unknown name. */
bool builtin_scenario(const std::string &name, Scenario *out);
std::vector<std::string> builtin_scenario_names();

}  // namespace sim

#endif /* SIM_SCENARIO_H */
