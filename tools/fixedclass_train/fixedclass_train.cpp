/* fixedclass_train: trains the emission tables of the 12 fixed detector classes with the
 * engine's own HMM trainer from seeded synthetic drawings, and writes them as the engine source
 * FixedClassB.cpp. See README.md. */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CustomGestureEngine.h"
#include "GestureDetectorTrajectory.h"
#include "HmmTrainer.h"
#include "StrokeGeometry.h"
#include "fixedclass_shapes.h"

namespace {

using fixedclass::NUM_CLASSES;

struct Options {
  uint64_t seed = 20240611;
  int candidates = 24;
  int validation = 60;
  // Null makes train() print its summary without writing a table.
  const char *out = nullptr;
  bool report = false;
};

// Mixes the run's seed with the class, the candidate and the purpose, so drawings for one purpose
// can be repeated without replaying any other. Sums wrap modulo 2^64. With seed 1, class 2,
// candidate 0 and stream 3 the result is 1000003 + 15838 + 46457589 = 47473430. A changed factor
// changes the drawings behind a given --seed.
uint64_t streamSeed(uint64_t seed, int k, int candidate, int stream) {
  return seed * 1000003ull + static_cast<uint64_t>(k) * 7919ull + static_cast<uint64_t>(candidate) * 104729ull +
         static_cast<uint64_t>(stream) * 15485863ull;
}

// Separate streams keep the drawings that judge a model apart from those that trained it, and the
// report's drawings apart from both.
enum Stream { TRAINING = 1, GENERATOR = 2, VALIDATION = 3, REPORT = 4 };

/* What the detector sees of one drawing: the normalised points and the collapsed symbols. */
struct Quantised {
  std::vector<float> scaled;
  std::string reduced;
};

// Follows the order scale, map to code vectors, collapse repeats; the scaled points are kept as
// well because report() checks the path and its end points on them.
Quantised quantise(const std::vector<fixedclass::Point> &pts) {
  const int P = static_cast<int>(pts.size());
  std::vector<float> raw(2 * P);
  for (int i = 0; i < P; ++i) {
    raw[2 * i] = static_cast<float>(pts[i].x);
    raw[2 * i + 1] = static_cast<float>(pts[i].y);
  }
  Quantised q;
  q.scaled.resize(2 * P);
  ReloscaleFullScaling(raw.data(), P, q.scaled.data(), nullptr);
  std::vector<int> idx(P);
  std::string symbols(P, '0');
  // Both strings get P characters beforehand, as collapsing can leave at most one symbol per
  // point. L then receives the number kept, and the resize below cuts off the '0' padding, which
  // would otherwise be decoded as symbols.
  q.reduced.assign(P, '0');
  int L = 0;
  MapTrajectoryOverCodeVectors(q.scaled.data(), P, &CodeVectors[0][0], 64, CgeAlphabet(), idx.data(), symbols);
  RemoveConsecRepeats(symbols, P, q.reduced, L);
  q.reduced.resize(L);
  return q;
}

/* States whose median emission reaches the class's threshold, decoding with the class's given
 * initial and transition probabilities and the emission table B. */
int goodStates(int k, const Quantised &q, const float (*B)[4], ViterbiWorkingMemoryTag *mem) {
  // One median per state comes back from the decoder. Callers accept a drawing when at least three
  // of the four reach their thresholds, so one weak state is tolerated.
  float med[4];
  ViterbiMedianFLOAT(q.reduced, static_cast<int>(q.reduced.size()), CgeAlphabet(), mem, med, FixedClassPi[k],
                     FixedClassA[k], B);
  int good = 0;
  for (int j = 0; j < 4; ++j) good += med[j] >= FixedClassMedians[k][j] ? 1 : 0;
  return good;
}

struct Trained {
  bool ok = false;
  float B[64][4];
  HMMParamSet params;
};

// Trains one model from four drawings of its own. Both random sources are seeded from class and
// candidate, so a candidate's drawings do not depend on how many were tried before it.
Trained trainCandidate(const Options &o, int k, int candidate) {
  fixedclass::Rng rng(streamSeed(o.seed, k, candidate, TRAINING));
  std::vector<int> words;
  for (int s = 0; s < 4; ++s) fixedclass::AppendSample(words, fixedclass::DrawClass(k, rng));
  int n = static_cast<int>(words.size());
  // With the default limit of 110 points, a drawing takes at most 2 * 110 + 4 = 224 words and four
  // take 896, which fits in 2000. Raise this size along with the number of drawings or points.
  std::vector<float> floats(2000, 0.0f);
  ConvertToHMMFormatTRAIN(words.data(), n, floats.data());
  // Must come before TrainHMMModel, and keeps just the low 32 bits of the stream seed.
  HMM_SeedRandom(static_cast<uint32_t>(streamSeed(o.seed, k, candidate, GENERATOR)));
  Trained t;
  const int r = TrainHMMModel(floats.data(), n, t.params);
  // The trainer's result counts as success at -1 or below; zero or a positive value drops the
  // candidate.
  t.ok = r <= -1;
  for (int m = 0; m < 64; ++m)
    for (int j = 0; j < 4; ++j) t.B[m][j] = static_cast<float>(t.params.B[m][j]);
  return t;
}

// Checks the table as floats, the form in which it is written out. Each state's column over the 64
// symbols must be a probability distribution with no zero entry.
bool tableValid(const float (*B)[4]) {
  for (int j = 0; j < 4; ++j) {
    double sum = 0.0;
    for (int m = 0; m < 64; ++m) {
      // Written as a negated comparison so that NaN is refused along with zero and negative
      // values.
      if (!(B[m][j] > 0.0f)) return false;
      sum += B[m][j];
    }
    if (std::fabs(sum - 1.0) > 1e-5) return false;
  }
  return true;
}

/* Mean distance from each given check point to the nearest trained one. */
float checkPointDistance(int k, const HMMParamSet &p) {
  // Classes 9, 10 and 11 share the check points of classes 6, 7 and 8.
  const int table = k < 9 ? k : k - 3;
  float total = 0.0f;
  for (int i = 0; i < 12; ++i) {
    // Every given point looks for its neighbour independently, so the order of the trained points
    // does not matter and one trained point may serve several given ones. The figure is printed
    // for information and plays no part in choosing a candidate.
    float best = 1e9f;
    for (int c = 0; c < 12; ++c)
      best = std::fmin(best, std::hypot(FixedClassCheckPoints[table][i][0] - p.checkPoints[c][0],
                                        FixedClassCheckPoints[table][i][1] - p.checkPoints[c][1]));
    total += best;
  }
  return total / 12.0f;
}

void writeTable(const Options &o, const float (*tables)[64][4]) {
  FILE *f = std::fopen(o.out, "w");
  if (!f) {
    std::perror(o.out);
    std::exit(1);
  }
  // The header records the options of the run, so the same table can be asked for again. In the
  // rows, nine significant digits are enough to restore a float exactly, and the # flag keeps the
  // decimal point, without which 1 would print as "1f", an invalid literal.
  std::fprintf(f,
               "/* Emission tables of the 12 fixed detector classes: FixedClassB[class][symbol][state].\n"
               " * Written by tools/fixedclass_train --seed %llu --candidates %d --validation %d;\n"
               " * regenerate rather than edit (see tools/fixedclass_train/README.md). */\n"
               "#include \"HmmDecoder.h\"\n\nconst float FixedClassB[12][64][4] = {\n",
               static_cast<unsigned long long>(o.seed), o.candidates, o.validation);
  for (int k = 0; k < NUM_CLASSES; ++k) {
    std::fprintf(f, "    {  // class %d\n", k);
    for (int m = 0; m < 64; ++m)
      std::fprintf(f, "        {%#.9gf, %#.9gf, %#.9gf, %#.9gf},\n", tables[k][m][0], tables[k][m][1], tables[k][m][2],
                   tables[k][m][3]);
    std::fprintf(f, "    },\n");
  }
  std::fprintf(f, "};\n");
  std::fclose(f);
}

// For each class, trains the candidates, judges them on one shared set of drawings and keeps the
// best. The file is written after the last class, so a class without a usable candidate ends the
// run with no table written.
void train(const Options &o) {
  static float tables[NUM_CLASSES][64][4];
  ViterbiWorkingMemoryTag mem;
  if (AssignMemViterbiMed(&mem, 200) != 0) std::exit(1);
  std::printf("class  accepted  candidate  check-point-offset  trained-medians (given)\n");
  for (int k = 0; k < NUM_CLASSES; ++k) {
    // Candidate 0 is passed for every candidate of the class: they are all compared on the same
    // drawings, quantised once.
    fixedclass::Rng vrng(streamSeed(o.seed, k, 0, VALIDATION));
    std::vector<Quantised> validation;
    for (int i = 0; i < o.validation; ++i) validation.push_back(quantise(fixedclass::DrawClass(k, vrng)));
    // Starting at -1 lets a valid candidate that accepts no drawing still be chosen over none.
    int bestAccepted = -1, bestCandidate = -1;
    Trained best;
    for (int c = 0; c < o.candidates; ++c) {
      Trained t = trainCandidate(o, k, c);
      if (!t.ok || !tableValid(t.B)) continue;
      int accepted = 0;
      for (const Quantised &q : validation) accepted += goodStates(k, q, t.B, &mem) >= 3 ? 1 : 0;
      // The strict comparison keeps the earliest on a tie: with 41, 57 and 57 accepted, candidate
      // 1 wins.
      if (accepted > bestAccepted) {
        bestAccepted = accepted;
        bestCandidate = c;
        best = t;
      }
    }
    if (bestCandidate < 0) {
      std::fprintf(stderr, "class %d: no candidate trained\n", k);
      std::exit(1);
    }
    std::memcpy(tables[k], best.B, sizeof best.B);
    std::printf("%5d  %4d/%-4d  %9d  %18.3f ", k, bestAccepted, o.validation, bestCandidate,
                checkPointDistance(k, best.params));
    for (int j = 0; j < 4; ++j) std::printf(" %.4f (%.4f)", best.params.medians[j], FixedClassMedians[k][j]);
    std::printf("\n");
  }
  DeleteMemViterbiMed(&mem);
  if (o.out) writeTable(o, tables);
}

/* Uses the tables built into the engine: the geometry of fresh drawings and how the whole
 * recogniser labels them. */
void report(const Options &o) {
  FixSetPublicCriteriaParams fixed = fixedclass::DefaultFixedCriteria();
  CustomSetPublicCriteriaParams custom = fixedclass::DefaultCustomCriteria();
  bool all[14] = {true, true, true, true, true, true, true, true, true, false, false, false, false, false};
  ViterbiWorkingMemoryTag mem;
  if (AssignMemViterbiMed(&mem, 200) != 0) std::exit(1);
  std::printf("class  length (ref)  accepted  short  closed  recognised as: id count ...\n");
  for (int k = 0; k < NUM_CLASSES; ++k) {
    fixedclass::Rng rng(streamSeed(o.seed, k, 0, REPORT));
    // Slot id + 1 counts a recognised id, so the result -1 lands in slot 0 and the 21 slots cover
    // -1 to 19.
    int counts[21] = {}, accepted = 0, short_ = 0, closed = 0;
    float length = 0.0f;
    for (int i = 0; i < o.validation; ++i) {
      const std::vector<fixedclass::Point> pts = fixedclass::DrawClass(k, rng);
      std::vector<int> words;
      fixedclass::AppendSample(words, pts);
      std::vector<int> plain;
      // The length is measured on bare coordinates; the end markers in words would count as
      // points.
      for (const fixedclass::Point &p : pts) plain.insert(plain.end(), {p.x, p.y});
      ContinuousTouchTrajectory t;
      ConvertToSingleStrokeInf(plain.data(), static_cast<int>(plain.size()), t);
      length += CalculateSingleTrajLength(t);
      const Quantised q = quantise(pts);
      accepted += goodStates(k, q, FixedClassB[k], &mem) >= 3 ? 1 : 0;
      const int P = static_cast<int>(pts.size());
      const int hits = CheckPath(q.scaled.data(), P, &FixedClassCheckPoints[k][0][0], 12, fixed.checkDist[k]);
      short_ += hits < 12 - fixed.checkMiss[k] ? 1 : 0;
      const float x0 = q.scaled[0], y0 = q.scaled[1], xN = q.scaled[2 * P - 2], yN = q.scaled[2 * P - 1];
      // A drawing counts as closed when its ends lie within 0.3 of each other on both axes, in
      // normalised units: gaps of 0.2 and 0.25 count, 0.1 and 0.35 do not.
      closed += std::fabs(xN - x0) < 0.3f && std::fabs(yN - y0) < 0.3f ? 1 : 0;
      // Zeros pad the buffer to 400 words, while the length passed next covers just the points and
      // the four marker words.
      words.resize(400, 0);
      const int id = CGEEvaluateSingleInput(words.data(), static_cast<int>(2 * pts.size() + 4), fixed, custom, all);
      ++counts[id + 1];
    }
    std::printf("%5d  %5.2f (%4.2f)  %4d/%-4d  %4d  %4d ", k, length / static_cast<float>(o.validation),
                FixedClassLengths[k], accepted, o.validation, short_, closed);
    for (int id = -1; id < 20; ++id)
      if (counts[id + 1]) std::printf("  %d:%d", id, counts[id + 1]);
    std::printf("\n");
  }
  std::printf("class 0, most likely symbols per state:");
  for (int j = 0; j < 4; ++j) {
    int top[3] = {-1, -1, -1};
    // Each round picks the largest entry not taken by an earlier round; equal entries go to the
    // lower symbol number.
    for (int r = 0; r < 3; ++r)
      for (int m = 0; m < 64; ++m) {
        if (m == top[0] || m == top[1]) continue;
        if (top[r] < 0 || FixedClassB[0][m][j] > FixedClassB[0][top[r]][j]) top[r] = m;
      }
    std::printf("  state %d: %d %d %d", j, top[0], top[1], top[2]);
  }
  std::printf("\n");
  DeleteMemViterbiMed(&mem);
}

void usage() {
  std::fprintf(stderr,
               "usage: fixedclass_train [--seed N] [--candidates N] [--validation N] [--out FILE]\n"
               "       fixedclass_train --report [--seed N] [--validation N]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the option's argument and moves i past it, so the loop does not read it as an option.
    // usage() exits, so argv is not indexed past its end.
    auto value = [&]() -> const char * {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--seed")
      o.seed = std::strtoull(value(), nullptr, 10);
    else if (a == "--candidates")
      o.candidates = std::atoi(value());
    else if (a == "--validation")
      o.validation = std::atoi(value());
    else if (a == "--out")
      o.out = value();
    else if (a == "--report")
      o.report = true;
    else
      usage();
  }
  // Also catches non-numeric counts, which atoi turns into 0.
  if (o.candidates < 1 || o.validation < 1) usage();
  if (o.report)
    report(o);
  else
    train(o);
  return 0;
}
