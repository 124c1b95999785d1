/* HMM training (see HmmTrainer.h). */
#include "HmmTrainer.h"

#include <cmath>
#include <cstring>

#include "EngineNumeric.h"
#include "VectorQuantiser.h"

namespace {

// Fits a hidden Markov model with 4 states and 64 symbols to a float buffer of touch samples.
// TrainHMMModel cuts the buffer into samples, scales each one, turns it into a symbol string
// without repeats, and hands the strings to HMM_ForwardBackward. The trained emissions then pass
// through Smoother, and ViterbiMedianTrain supplies the medians from the finished model. The
// starting parameters come from HMM_Random, whose state is shared across the file, so equal input
// gives an equal model only after an equal seed.
constexpr int MAX_T = 200;
constexpr int MAX_SEQUENCES = 5;
// Stays below MAX_T, so a string made from one sample fits the forward-backward tables uncut.
constexpr int SAMPLE_POINT_LIMIT = 197;
constexpr int BUFFER_FLOATS = 2000;

// Starts at a fixed value, so an unseeded process draws the same numbers on each run.
uint64_t g_state = 1;

// Returns the row of B for a character. It is -1 when the character is absent, lies at or beyond
// the alphabet's count, or would index past the 64 rows.
int symbolIndex(const HMMAlphabetTag &alphabet, char c) {
  const size_t m = alphabet.symbols.find(c);
  return m == std::string::npos || static_cast<int>(m) >= alphabet.count || m >= 64 ? -1 : static_cast<int>(m);
}

/* Divides a row by its sum; a zero sum leaves it. */
void normalise(double *v, int n, int stride) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += v[i * stride];
  if (sum == 0.0) return;
  for (int i = 0; i < n; ++i) v[i * stride] /= sum;
}

}  // namespace

void HMM_SeedRandom(uint32_t seed) { g_state = seed; }

uint32_t HMM_Random() {
  /* splitmix64: small, fast and well mixed even for consecutive seeds. */
  uint64_t z = (g_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Keeps the top 31 bits, so results run from 0 to 2147483647.
  return static_cast<uint32_t>(z >> 33);
}

// Runs scaled Baum-Welch over all sequences together and updates pi, A and B in place. The return
// value is the final log-likelihood only when every iteration was used. An early stop returns
// 0.0f, whether for a zero probability or because the likelihood stopped growing, and leaves the
// parameters as the last completed update made them.
float HMM_ForwardBackward(std::string *sequences, int count, int maxIterations, HMMAlphabetTag alphabet, double *pi,
                          double (*A)[4], double (*B)[4]) {
  if (count > MAX_SEQUENCES) count = MAX_SEQUENCES;
  for (int j = 0; j < 4; ++j) pi[j] = static_cast<double>(HMM_Random());
  normalise(pi, 4, 1);
  // Adding 1 keeps every entry above zero, so no symbol is ruled out in any state at the start.
  // The division by 64 cancels in the normalisation that follows.
  for (int m = 0; m < 64; ++m)
    for (int j = 0; j < 4; ++j) B[m][j] = (static_cast<float>(HMM_Random()) * 0.1f + 1.0f) / 64.0f;
  // B is indexed by symbol first, so a state's emission distribution is a column, and it is the
  // columns that must sum to one.
  for (int j = 0; j < 4; ++j) {
    double sum = 0.0;
    for (int m = 0; m < 64; ++m) sum += B[m][j];
    if (sum == 0.0) return 0.0f;
    for (int m = 0; m < 64; ++m) B[m][j] /= sum;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) A[i][j] = static_cast<double>(HMM_Random());
  for (int i = 0; i < 4; ++i) {
    normalise(A[i], 4, 1);
    // Leaves only staying in a state or moving to the next one, which makes the model
    // left-to-right. Row 0 of 0.2, 0.3, 0.1, 0.4 becomes 0.4, 0.6, 0, 0 after the second
    // normalisation, and the last state can only stay. Re-estimation multiplies by A, so these
    // zeros persist.
    for (int j = 0; j < 4; ++j)
      if (j != i && j != i + 1) A[i][j] = 0.0;
    normalise(A[i], 4, 1);
  }

  double alpha[MAX_T][4], beta[MAX_T][4], E[MAX_T][4], gamma[MAX_T][4];
  double c[MAX_T];
  int sym[MAX_T];
  double prevLL = 0.0, base = 0.0, LL = 0.0;
  for (int it = 0; it < maxIterations; ++it) {
    // The sums pool all sequences and restart on each iteration. The parameters must not change
    // until every sequence has been counted.
    double initSum[4] = {}, transSum[4][4] = {}, emisSum[64][4] = {}, postSum[4] = {};
    /* One more entry than sequence steps: the last step's factor is counted twice. */
    double llArray[MAX_T + 1] = {};
    for (int r = 0; r < count; ++r) {
      const std::string &seq = sequences[r];
      int T = static_cast<int>(seq.size());
      if (T > MAX_T) T = MAX_T;
      // An empty sequence adds nothing to any sum.
      if (T < 1) continue;
      for (int t = 0; t < T; ++t) {
        sym[t] = symbolIndex(alphabet, seq[t]);
        // An unknown character gets probability zero in all four states. The forward sum for that
        // step is then zero and the whole training ends with 0.0f.
        for (int j = 0; j < 4; ++j) E[t][j] = sym[t] >= 0 ? B[sym[t]][j] : 0.0;
      }
      for (int t = 0; t < T; ++t) {
        double sum = 0.0;
        for (int j = 0; j < 4; ++j) {
          double a;
          if (t == 0) {
            a = pi[j] * E[0][j];
          } else {
            a = 0.0;
            for (int i = 0; i < 4; ++i) a += alpha[t - 1][i] * A[i][j];
            a *= E[t][j];
          }
          alpha[t][j] = a;
          sum += a;
        }
        // The scale factor is the probability of this symbol given the earlier ones. Dividing by
        // it keeps alpha from underflowing on long sequences, and the logs of the factors later
        // give the likelihood.
        c[t] = sum;
        if (sum == 0.0) return 0.0f;
        for (int j = 0; j < 4; ++j) alpha[t][j] /= sum;
      }
      // Beta is scaled with the same factors as alpha, so it starts at 1 / c rather than 1.
      for (int j = 0; j < 4; ++j) beta[T - 1][j] = 1.0 / c[T - 1];
      for (int t = T - 2; t >= 0; --t)
        for (int i = 0; i < 4; ++i) {
          double b = 0.0;
          for (int j = 0; j < 4; ++j) b += A[i][j] * E[t + 1][j] * beta[t + 1][j];
          beta[t][i] = b / c[t];
        }
      for (int t = 0; t < T; ++t) {
        double sum = 0.0;
        for (int j = 0; j < 4; ++j) {
          // The scaled product sums to 1 / c[t] over the states, hence the division below. The
          // small constant gives each state a share of every step, so a symbol that occurs keeps a
          // non-zero row in B.
          gamma[t][j] = alpha[t][j] * beta[t][j] + 1e-10;
          sum += gamma[t][j];
        }
        for (int j = 0; j < 4; ++j) gamma[t][j] /= sum;
      }
      // Counts expected transitions from step t to t + 1. A sequence of one symbol has none and
      // adds nothing to A.
      for (int t = 0; t < T - 1; ++t) {
        double xi[4][4], total = 0.0;
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j) {
            xi[i][j] = alpha[t][i] * A[i][j] * E[t + 1][j] * beta[t + 1][j];
            total += xi[i][j];
          }
        if (total == 0.0) return 0.0f;
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j) transSum[i][j] += xi[i][j] / total;
      }
      for (int j = 0; j < 4; ++j) {
        initSum[j] += gamma[0][j];
        for (int t = 0; t < T; ++t) postSum[j] += gamma[t][j];
      }
      for (int t = 0; t < T; ++t)
        if (sym[t] >= 0)
          for (int j = 0; j < 4; ++j) emisSum[sym[t]][j] += gamma[t][j];
      // Entries are shared by sequences of different lengths, since only their total is used. A
      // sequence of three symbols contributes log c0 + log c1 + 2 log c2.
      for (int t = 0; t < T; ++t) llArray[t] += std::log(c[t]);
      llArray[T] += std::log(c[T - 1]);
    }
    // A symbol that occurs in no sequence drops to zero here and stays there, which leaves an
    // all-zero row for Smoother to fill.
    for (int m = 0; m < 64; ++m)
      for (int j = 0; j < 4; ++j)
        if (postSum[j] != 0.0) B[m][j] = emisSum[m][j] / postSum[j];
    for (int i = 0; i < 4; ++i) {
      double sum = 0.0;
      for (int j = 0; j < 4; ++j) sum += transSum[i][j];
      /* A state no sequence ever left keeps its row rather than dividing by zero. */
      if (sum != 0.0)
        for (int j = 0; j < 4; ++j) A[i][j] = transSum[i][j] / sum;
    }
    double initTotal = 0.0;
    for (int j = 0; j < 4; ++j) initTotal += initSum[j];
    if (initTotal != 0.0)
      for (int j = 0; j < 4; ++j) pi[j] = initSum[j] / initTotal;

    // This likelihood belongs to the parameters used during the pass, before the updates just
    // made.
    LL = 0.0;
    for (double v : llArray) LL += v;
    // The first three passes are accepted unconditionally, and the third sets the base from which
    // later gains are measured.
    if (it < 3) {
      base = LL;
      prevLL = LL;
      continue;
    }
    // The gain over base must grow by at least one part in a million per pass. With base -100 and
    // a previous value of -50, the new value must reach about -49.99995, otherwise training ends.
    if (LL < prevLL - 1e-6 || (LL - base) < (prevLL - base) * 1.000001) return 0.0f;
    prevLL = LL;
  }
  return static_cast<float>(LL);
}

// Gives symbols unseen in training a tiny probability and takes the same total from the other
// rows. The zero rows are counted first because both amounts depend on their number. Each row is
// summed before it is written, so in and out may be the same array.
void Smoother(double (*in)[4], int symbols, int states, double (*out)[4]) {
  int zeroRows = 0;
  for (int m = 0; m < symbols; ++m) {
    float sum = 0.0f;
    for (int j = 0; j < states; ++j) sum += static_cast<float>(in[m][j]);
    if (sum == 0.0f) ++zeroRows;
  }
  if (zeroRows == 0) {
    for (int m = 0; m < symbols; ++m)
      for (int j = 0; j < states; ++j) out[m][j] = in[m][j];
    return;
  }
  // With 64 symbols, 4 states and 10 zero rows, e1 is 1e-15 / 40 = 2.5e-17 and e2 is 1e-15 / 216,
  // about 4.6e-18. If every row is zero there is nothing to take from, and the test avoids
  // dividing by zero.
  const float e1 = 1e-15f / static_cast<float>(zeroRows * states);
  const float e2 = symbols > zeroRows ? 1e-15f / static_cast<float>((symbols - zeroRows) * states) : 0.0f;
  for (int m = 0; m < symbols; ++m) {
    float sum = 0.0f;
    for (int j = 0; j < states; ++j) sum += static_cast<float>(in[m][j]);
    for (int j = 0; j < states; ++j) out[m][j] = sum == 0.0f ? static_cast<double>(e1) : in[m][j] - e2;
  }
}

// Returns 0 when no sample is kept, 1 when the Viterbi memory cannot be obtained, and otherwise
// the score of the last sequence as an integer. The buffer holds x, y pairs, and -1 in either
// place ends a sample.
int TrainHMMModel(float *buffer, int floatCount, HMMParamSet &out) {
  const HMMAlphabetTag alphabet = CgeAlphabet();
  if (floatCount > BUFFER_FLOATS) floatCount = BUFFER_FLOATS;
  /* Five entries: every sample after the fourth is written to the fifth and not used. */
  std::string sequences[MAX_SEQUENCES];
  float allPoints[BUFFER_FLOATS];
  int allFloats = 0, kept = 0, s = 0, firstPoints = 0;
  float sample[2 * SAMPLE_POINT_LIMIT];
  int points = 0, pos = 0;
  while (pos < floatCount) {
    bool end = false;
    if (pos + 1 >= floatCount) {
      pos = floatCount;
      end = true;
    } else if (buffer[pos] == -1.0f || buffer[pos + 1] == -1.0f) {
      pos += 2;
      end = true;
    } else {
      sample[2 * points] = buffer[pos];
      sample[2 * points + 1] = buffer[pos + 1];
      ++points;
      pos += 2;
      // For a sample of exactly 197 points the pair skipped here is its end pair. The points after
      // it in a longer sample are read as a new sample.
      if (points == SAMPLE_POINT_LIMIT) {
        pos += 2;  // the 198th pair is dropped
        end = true;
      }
    }
    /* The end of the buffer ends the sample being read. */
    if (pos >= floatCount) end = true;
    if (!end) continue;
    // Samples of four points or fewer are discarded and do not count towards kept.
    if (points > 4) {
      float scaled[2 * SAMPLE_POINT_LIMIT];
      ReloscaleFullScaling(sample, points, scaled, nullptr);
      if (allFloats + 2 * points <= BUFFER_FLOATS) {
        std::memcpy(allPoints + allFloats, scaled, sizeof(float) * 2 * points);
        allFloats += 2 * points;
      }
      int indices[SAMPLE_POINT_LIMIT];
      std::string symbols(points, '0'), reduced(points, '0');
      int length = 0;
      MapTrajectoryOverCodeVectors(scaled, points, &CodeVectors[0][0], 64, alphabet, indices, symbols);
      RemoveConsecRepeats(symbols, points, reduced, length);
      reduced.resize(length);
      sequences[s] = reduced;
      if (s < 4) ++s;
      if (kept == 0) firstPoints = points;
      ++kept;
    }
    points = 0;
  }
  const int count = kept < 4 ? kept : 4;

  // Seeds the 12 cluster centres with evenly spaced points of the first kept sample: 24 points
  // give step 2 and points 0, 2, up to 22. Under 12 points the step is 0 and all seeds are the
  // first point. The largest index, 11 * step, stays inside that sample.
  const int step = CgeTruncToInt(static_cast<float>(firstPoints) / 12.0f);
  for (int i = 0; i < 12; ++i) {
    out.checkPoints[i][0] = count > 0 ? allPoints[2 * i * step] : 0.0f;
    out.checkPoints[i][1] = count > 0 ? allPoints[2 * i * step + 1] : 0.0f;
  }
  Kmeans2D(allPoints, allFloats, 12, out.checkPoints);
  // Only checkPoints has been written at this stage. The other fields of out keep what the caller
  // passed.
  if (count == 0) return 0;

  double emission[64][4] = {};
  // The result is not checked because an early stop still leaves usable estimates in pi, A and
  // emission.
  HMM_ForwardBackward(sequences, count, 1000, alphabet, out.pi, out.A, emission);
  Smoother(emission, 64, 4, out.B);

  ViterbiWorkingMemoryTag mem;
  if (AssignMemViterbiMed(&mem, MAX_T) != 0) {
    DeleteMemViterbiMed(&mem);
    return 1;
  }
  float score = 0.0f;
  // Starting from 1 makes each median the smallest over the sequences, capped at 1: values 0.4 and
  // 0.25 give 0.25.
  for (int j = 0; j < 4; ++j) out.medians[j] = 1.0f;
  for (int r = 0; r < count; ++r) {
    float med[4];
    score = ViterbiMedianTrain(sequences[r], static_cast<int>(sequences[r].size()), alphabet, &mem, med, out.pi, out.A,
                               out.B);
    for (int j = 0; j < 4; ++j) out.medians[j] = med[j] < out.medians[j] ? med[j] : out.medians[j];
  }
  DeleteMemViterbiMed(&mem);
  return CgeTruncToInt(score);
}
