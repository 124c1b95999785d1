/*
 * Turns a line-based text into a Scenario and back, and holds a table of ready-made scenarios in
 * that same text. parse_scenario strips comments, splits each line into words and hands them to
 * one Parser, whose statement method fills the Scenario and remembers the current contact for the
 * path lines that follow it. load_scenario and builtin_scenario both go through parse_scenario, so
 * files and built-in texts obey the same rules. format_scenario writes its statements in an order
 * the parser accepts; a new statement or option needs a change in both places.
 */
#include "sim_scenario.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// The whole word must be a finite number: "12px" fails because end stops early, "nan" and "inf"
// fail the isfinite test, and 1e999 fails through errno. *out is untouched on failure.
bool parse_num(const std::string &s, double *out) {
  if (s.empty()) return false;
  errno = 0;
  char *end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool parse_u64(const std::string &s, uint64_t *out) {
  // strtoull accepts a minus sign and wraps, so "-1" would otherwise become the largest 64-bit
  // seed.
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  if (errno != 0 || end != s.c_str() + s.size()) return false;
  *out = v;
  return true;
}

/* Shortest text that reads back as the same double. */
std::string num(double v) {
  // Tries one more significant digit each time until the text reads back equal: 1700 gives "2e+03"
  // first, then "1.7e+03", which matches. 17 digits are enough for any finite double, so the loop
  // ends with an exact text.
  char buf[40];
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

// Splits at runs of whitespace, which also drops the carriage return of a CRLF line end. A blank
// line gives an empty list.
std::vector<std::string> split(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// State carried from line to line. After a false return err holds the reason without a line
// number, which parse_scenario puts in front.
struct Parser {
  Scenario *s;
  std::string err;
  // The contact opened by the latest 'contact' line, null before the first one. Other statements
  // do not clear it, so path lines still belong to it after, say, a 'noise' line.
  ContactSpec *contact = nullptr;

  bool fail(const std::string &why) {
    err = why;
    return false;
  }

  // Demands exactly n words from index from to the end, so surplus words are an error too. out
  // must have room for n values; when a later word is bad, the earlier ones have already been
  // written.
  bool nums(const std::vector<std::string> &w, size_t from, size_t n, double *out) {
    if (w.size() != from + n) {
      err = "'" + w[0] + "' takes " + std::to_string(n) + " numbers";
      return false;
    }
    for (size_t i = 0; i < n; ++i) {
      if (!parse_num(w[from + i], &out[i])) {
        err = "bad number '" + w[from + i] + "'";
        return false;
      }
    }
    return true;
  }

  // Checks that a path point may be added now, and has to run before contact is dereferenced.
  // Equal times pass, so two points can share one instant. A negative up_ms means no 'up' has been
  // given yet.
  bool point_time(double t) {
    if (!contact) {
      err = "path point outside a contact";
      return false;
    }
    if (!contact->path.empty() && t < contact->path.back().t_ms) {
      err = "path points out of time order";
      return false;
    }
    if (contact->up_ms >= 0) {
      err = "path point after 'up'";
      return false;
    }
    return true;
  }

  // w must hold at least one word. The Scenario may be partly changed when this returns false,
  // which is harmless because parse_scenario then drops its local copy.
  bool statement(const std::vector<std::string> &w) {
    const std::string &k = w[0];
    double v[8];
    PanelConfig &p = s->panel;
    if (k == "scenario") {
      if (w.size() != 2) return fail("'scenario' takes one name");
      s->name = w[1];
    } else if (k == "profile") {
      PanelProfile profile;
      if (w.size() != 2 || !panel_profile_from_name(w[1], &profile)) return fail("'profile' takes real or ideal");
      p.use_profile(profile);
    } else if (k == "seed") {
      if (w.size() != 2 || !parse_u64(w[1], &s->seed)) return fail("bad seed");
    } else if (k == "duration") {
      if (!nums(w, 1, 1, v)) return false;
      if (v[0] < 0) return fail("negative duration");
      s->duration_ms = v[0];
    } else if (k == "lines") {
      if (!nums(w, 1, 2, v)) return false;
      // The range is checked on the doubles, before the casts to int; the floor comparison turns
      // away values such as 12.5.
      if (v[0] < 1 || v[0] > 64 || v[1] < 1 || v[1] > 64 || v[0] != std::floor(v[0]) ||
          v[1] != std::floor(v[1]))
        return fail("lines must be whole numbers 1..64");
      p.tx = static_cast<int>(v[0]);
      p.rx = static_cast<int>(v[1]);
    } else if (k == "pitch") {
      if (!nums(w, 1, 1, v)) return false;
      if (v[0] <= 0) return fail("pitch must be positive");
      p.pitch_mm = v[0];
    } else if (k == "display") {
      if (!nums(w, 1, 2, v)) return false;
      if (v[0] <= 0 || v[1] <= 0) return fail("display size must be positive");
      p.display_w = v[0];
      p.display_h = v[1];
    } else if (k == "baseline") {
      if (!nums(w, 1, 2, v)) return false;
      p.baseline = v[0];
      p.spread = v[1];
    } else if (k == "drift") {
      if (!nums(w, 1, 2, v)) return false;
      p.drift = v[0];
      p.drift_period_s = v[1];
    } else if (k == "noise") {
      if (!nums(w, 1, 1, v)) return false;
      p.white_noise = v[0];
    } else if (k == "tempco") {
      if (!nums(w, 1, 2, v)) return false;
      p.temp_coeff = v[0];
      p.self_temp_coeff = v[1];
    } else if (k == "self") {
      if (!nums(w, 1, 3, v)) return false;
      p.self_base = v[0];
      p.self_spread = v[1];
      p.self_noise = v[2];
    } else if (k == "freqnoise") {
      // Six words are the least: the keyword, four numbers and one frequency.
      if (w.size() < 6) return fail("'freqnoise' takes on, off, amplitude, width and frequencies");
      FreqNoise n;
      // nums insists on an exact count, so it gets a copy of the first five words only. In
      // "freqnoise 100 500 20 10 250 300" the loop below then takes 250 and 300 as the
      // frequencies.
      if (!nums(std::vector<std::string>(w.begin(), w.begin() + 5), 1, 4, v)) return false;
      n.on_ms = v[0];
      n.off_ms = v[1];
      n.amplitude = v[2];
      n.bw_khz = v[3];
      if (n.bw_khz <= 0) return fail("band width must be positive");
      for (size_t i = 5; i < w.size(); ++i) {
        double f;
        if (!parse_num(w[i], &f)) return fail("bad number '" + w[i] + "'");
        n.freqs_khz.push_back(f);
      }
      s->noise.push_back(n);
    } else if (k == "temp") {
      if (!nums(w, 1, 3, v)) return false;
      if (!s->temps.empty() && v[0] < s->temps.back().t_ms) return fail("temp steps out of time order");
      s->temps.push_back(TempStep{v[0], v[1], v[2]});
    } else if (k == "esd") {
      /* esd <t> <duration> [hang] [dead <ms>] */
      EsdEvent e;
      // i is the first word not yet consumed, starting after the keyword and two numbers. The cap
      // keeps it in bounds on a short line. 'hang' has to come before 'dead', as the two tests run
      // once each in that order.
      size_t i = std::min<size_t>(w.size(), 3);
      if (i < w.size() && w[i] == "hang") {
        e.hang = true;
        ++i;
      }
      if (i < w.size() && w[i] == "dead") {
        if (i + 2 != w.size() || !parse_num(w[i + 1], &e.dead_ms) || e.dead_ms <= 0)
          return fail("'dead' takes a positive time in ms");
        // A dead time implies a hang, so "esd 400 3 dead 50" sets both fields.
        e.hang = true;
        i += 2;
      }
      /* A word left over is reported as a wrong count of numbers. */
      std::vector<std::string> head(w.begin(), w.begin() + static_cast<long>(std::min<size_t>(w.size(), 3)));
      // For "esd 400 3 hang" i reaches 4, the end of the line, and head holds the three words nums
      // expects. For "esd 400 3 foo" i stays at 3, so all four words are passed and the count is
      // refused.
      if (!nums(i < w.size() ? w : head, 1, 2, v)) return false;
      e.t_ms = v[0];
      e.duration_ms = v[1];
      s->esds.push_back(e);
    } else if (k == "contact") {
      ContactKind kind;
      // Options come as name and value pairs after four fixed words, so a valid line has an even
      // number of words.
      if (w.size() < 4 || w.size() % 2 != 0)
        return fail("'contact' takes kind, size, strength [ratio r [angle deg]] [jitter px] [spread s]");
      if (!contact_kind_from_name(w[1], &kind)) return fail("unknown contact kind '" + w[1] + "'");
      if (!parse_num(w[2], &v[0]) || !parse_num(w[3], &v[1])) return fail("bad contact size or strength");
      if (v[0] <= 0) return fail("contact size must be positive");
      /* options: ratio, angle, jitter, spread, each once */
      static const char *const names[4] = {"ratio", "angle", "jitter", "spread"};
      // Zero stands for an option that was not given, and format_scenario leaves out options that
      // are zero. seen is kept apart from the value so that an explicit "ratio 0" is still caught
      // by the range check.
      double opt[4] = {0, 0, 0, 0};
      bool seen[4] = {false, false, false, false};
      for (size_t i = 4; i < w.size(); i += 2) {
        size_t o = 0;
        while (o < 4 && w[i] != names[o]) ++o;
        if (o == 4) return fail("unknown contact option '" + w[i] + "'");
        if (seen[o]) return fail("'" + w[i] + "' given twice");
        if (!parse_num(w[i + 1], &opt[o])) return fail("bad " + w[i]);
        seen[o] = true;
      }
      if (seen[0] && (opt[0] < 1 || opt[0] > 10)) return fail("axis ratio must be 1..10");
      if (seen[1] && !seen[0]) return fail("'angle' needs a 'ratio'");
      if (seen[3] && kind != ContactKind::Water) return fail("'spread' is for water contacts");
      if (seen[3] && (opt[3] < 0 || opt[3] > 10)) return fail("spread must be 0..10");
      // The contact is added only once every option has passed. From here on, 'at', 'curve' and
      // 'up' lines apply to this one.
      contact = &s->add_contact(kind, v[0], v[1]);
      contact->shape(opt[0], opt[1]);
      contact->jitter_px = opt[2];
      contact->line_spread = opt[3];
    } else if (k == "at") {
      if (!nums(w, 1, 3, v) || !point_time(v[0])) return false;
      contact->at(v[0], v[1], v[2]);
    } else if (k == "curve") {
      // The order is time, control point, end point: "curve 700 1000 100 1700 850" ends at (1700,
      // 850) at 700 ms. nums runs first, so v[0] is set when point_time reads it.
      if (!nums(w, 1, 5, v) || !point_time(v[0])) return false;
      contact->curve_to(v[0], v[1], v[2], v[3], v[4]);
    } else if (k == "up") {
      if (!nums(w, 1, 1, v)) return false;
      if (!contact || contact->path.empty()) return fail("'up' before any path point");
      // Lifting at the very time of the last point is allowed. Once up_ms is set, point_time
      // refuses further points, which keeps the path from running past the lift.
      if (v[0] < contact->path.back().t_ms) return fail("'up' before the last path point");
      contact->up_ms = v[0];
    } else {
      return fail("unknown statement '" + k + "'");
    }
    return true;
  }
};

// Pairs of name and scenario text, parsed anew at each request. Positions are in pixels and times
// in ms. In "cross" the two straight paths share their midpoint, (1000, 550); in "pinch" the
// fingers move apart, from 325 to 1325 pixels.
const char *const kBuiltins[][2] = {
    {"tap",
     "scenario tap\nseed 1\nduration 400\n"
     "contact finger 8 1\n  at 100 1000 540\n  up 180\n"},
    {"hold",
     "scenario hold\nseed 2\nduration 1600\n"
     "contact finger 9 1 jitter 1.5\n  at 50 600 400\n  up 1500\n"},
    {"swipe",
     "scenario swipe\nseed 3\nduration 700\n"
     "contact finger 8 1\n  at 100 300 540\n  at 500 1700 540\n  up 520\n"},
    {"curve",
     "scenario curve\nseed 4\nduration 900\n"
     "contact finger 8 1\n  at 100 300 850\n  curve 700 1000 100 1700 850\n  up 720\n"},
    {"pinch",
     "scenario pinch\nseed 5\nduration 900\n"
     "contact finger 8 1\n  at 100 850 540\n  at 700 350 540\n  up 750\n"
     "contact finger 8 1\n  at 100 1175 540\n  at 700 1675 540\n  up 750\n"},
    {"cross",
     "scenario cross\nseed 6\nduration 1100\n"
     "contact finger 8 1\n  at 100 400 300\n  at 900 1600 800\n  up 920\n"
     "contact finger 8 1\n  at 100 400 800\n  at 900 1600 300\n  up 920\n"},
    {"palm",
     "scenario palm\nseed 7\nduration 1000\n"
     "contact palm 30 1\n  at 100 1300 600\n  at 800 1250 620\n"},
    {"flick",
     "scenario flick\nseed 8\nduration 400\n"
     "contact finger 8 1\n  at 100 1200 540\n  at 160 2250 540\n  up 165\n"},
    {"water",
     "scenario water\nseed 9\nduration 1000\n"
     "contact water 10 1\n  at 0 500 300\n  up 1000\n"
     "contact finger 8 1\n  at 200 300 800\n  at 800 1700 800\n"},
    /* Two drops that leave their signal along their lines, a finger that runs through one. */
    {"wet",
     "scenario wet\nseed 11\nduration 2000\n"
     "contact water 10 1 spread 1.5\n  at 300 700 330\n  up 2000\n"
     "contact water 8 1 spread 1.5\n  at 300 1500 750\n  up 2000\n"
     "contact finger 9 1\n  at 900 300 330\n  at 1700 1300 330\n  up 1800\n"},
    {"esd",
     "scenario esd\nseed 10\nduration 1500\nesd 400 3 hang\n"
     "contact finger 8 1\n  at 100 1000 540\n  up 1400\n"},
};

}  // namespace

// Works on a local Scenario and copies it out at the end, so *out keeps its old value on an error.
// Parsing stops at the first bad line. Empty text is valid and gives a default Scenario.
bool parse_scenario(const std::string &text, Scenario *out, std::string *err) {
  Scenario s;
  Parser p;
  p.s = &s;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number in the message matches the line in
    // the text.
    ++n;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::vector<std::string> w = split(line);
    if (w.empty()) continue;
    if (!p.statement(w)) {
      if (err) *err = "line " + std::to_string(n) + ": " + p.err;
      return false;
    }
  }
  *out = s;
  return true;
}

bool load_scenario(const std::string &path, Scenario *out, std::string *err) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (err) *err = "cannot open " + path;
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return parse_scenario(ss.str(), out, err);
}

// Contacts are written with their own path lines directly below them, because the parser ties a
// path line to the latest contact. The profile goes ahead of the single panel settings, so they
// are applied after it when the text is read back.
std::string format_scenario(const Scenario &s) {
  const PanelConfig &p = s.panel;
  std::ostringstream o;
  o << "scenario " << s.name << "\n";
  o << "profile " << panel_profile_name(p.profile) << "\n";
  o << "seed " << s.seed << "\n";
  o << "duration " << num(s.duration_ms) << "\n";
  o << "lines " << p.tx << " " << p.rx << "\n";
  o << "pitch " << num(p.pitch_mm) << "\n";
  o << "display " << num(p.display_w) << " " << num(p.display_h) << "\n";
  o << "baseline " << num(p.baseline) << " " << num(p.spread) << "\n";
  o << "drift " << num(p.drift) << " " << num(p.drift_period_s) << "\n";
  o << "noise " << num(p.white_noise) << "\n";
  o << "tempco " << num(p.temp_coeff) << " " << num(p.self_temp_coeff) << "\n";
  o << "self " << num(p.self_base) << " " << num(p.self_spread) << " " << num(p.self_noise) << "\n";
  for (const FreqNoise &n : s.noise) {
    o << "freqnoise " << num(n.on_ms) << " " << num(n.off_ms) << " " << num(n.amplitude) << " "
      << num(n.bw_khz);
    for (double f : n.freqs_khz) o << " " << num(f);
    o << "\n";
  }
  for (const TempStep &t : s.temps)
    o << "temp " << num(t.t_ms) << " " << num(t.celsius) << " " << num(t.ramp_ms) << "\n";
  for (const EsdEvent &e : s.esds)
    o << "esd " << num(e.t_ms) << " " << num(e.duration_ms) << (e.hang ? " hang" : "")
      << (e.dead_ms > 0 ? " dead " + num(e.dead_ms) : std::string()) << "\n";
  for (const ContactSpec &c : s.contacts) {
    o << "contact " << contact_kind_name(c.kind) << " " << num(c.size_mm) << " " << num(c.strength);
    if (c.axis_ratio != 0) o << " ratio " << num(c.axis_ratio);
    // The angle is written only along with a ratio, since the parser refuses 'angle' on its own.
    if (c.axis_ratio != 0 && c.angle_deg != 0) o << " angle " << num(c.angle_deg);
    if (c.jitter_px != 0) o << " jitter " << num(c.jitter_px);
    if (c.line_spread != 0) o << " spread " << num(c.line_spread);
    o << "\n";
    for (const Keyframe &k : c.path) {
      if (k.curve)
        o << "  curve " << num(k.t_ms) << " " << num(k.cx) << " " << num(k.cy) << " " << num(k.x)
          << " " << num(k.y) << "\n";
      else
        o << "  at " << num(k.t_ms) << " " << num(k.x) << " " << num(k.y) << "\n";
    }
    // Comes after the whole path, because a point after 'up' is refused. A negative up_ms means
    // the contact has no 'up' line.
    if (c.up_ms >= 0) o << "  up " << num(c.up_ms) << "\n";
  }
  return o.str();
}

// Returns false for an unknown name and leaves *out alone. No error text is passed on, so a table
// entry that failed to parse would look the same to the caller.
bool builtin_scenario(const std::string &name, Scenario *out) {
  for (const auto &b : kBuiltins) {
    if (name == b[0]) return parse_scenario(b[1], out, nullptr);
  }
  return false;
}

std::vector<std::string> builtin_scenario_names() {
  std::vector<std::string> out;
  for (const auto &b : kBuiltins) out.push_back(b[0]);
  return out;
}

}  // namespace sim
