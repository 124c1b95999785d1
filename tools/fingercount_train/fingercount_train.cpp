/* fingercount_train: trains the finger-count classifier's Gaussian mixtures from blobs of
 * seeded episodes on the simulated panel and writes them as configuration lines. See
 * README.md. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fingercount_data.h"
#include "fingercount_model.h"
#include "library_setup.h"

namespace {

void usage() {
  fprintf(stderr,
          "usage: fingercount_train [options]\n"
          "  --seed N        training seed (default %llu)\n"
          "  --episodes N    episodes of every kind (default %d)\n"
          "  --grid N        grid side 2..7 (default %d)\n"
          "  --components N  components per class, at most (default %d)\n"
          "  --update FILE   replace the model lines of a configuration description\n"
          "  --report        held-out confusion table on stderr\n"
          "Without --update the model lines go to standard output.\n",
          (unsigned long long)fingercount::kDefaultSeed, fingercount::kDefaultEpisodes,
          fingercount::FitOptions().gridSide, fingercount::FitOptions().components);
}

// Scores the model on fresh episodes instead of the ones it was fitted to: 60 of each kind,
// whatever --episodes says. Only blobs that pass the classifier's scoring test are counted, the
// same filter fit() uses.
void report(const fingercount::Model &model, const vexa_config &base, uint64_t seed) {
  fingercount::DataOptions held;
  // The XOR with a nonzero constant makes this seed differ from the training seed for every value,
  // while the same --seed still gives the same held-out set.
  held.seed = seed ^ 0xA5A5A5A5u;
  for (int &e : held.episodes) e = 60;
  vexa_cfg_gmm gmm;
  fingercount::apply(model, &gmm);
  int table[4][5] = {};
  for (const fingercount::Blob &b : fingercount::generate(held, base)) {
    // Rows are true fingers minus one. classify() returns -1 to 3, so adding one puts unscorable
    // blobs in column 0: a two-finger blob picked as class 2 (three fingers) lands in table[1][3].
    if (b.scored) ++table[b.fingers - 1][fingercount::classify(b, gmm) + 1];
  }
  fprintf(stderr, "held-out blobs: true fingers -> picked (unscorable, 1, 2, 3, 4)\n");
  for (int t = 0; t < 4; ++t) {
    fprintf(stderr, "  %d: %5d %5d %5d %5d %5d\n", t + 1, table[t][0], table[t][1], table[t][2],
            table[t][3], table[t][4]);
  }
}

}  // namespace

int main(int argc, char **argv) {
  fingercount::DataOptions data;
  fingercount::FitOptions fit;
  const char *update = nullptr;
  bool wantReport = false;
  // An option that needs a value but comes last fails its test on more and ends in the usage
  // branch, so argv is not read past its end.
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const bool more = i + 1 < argc;
    if (!strcmp(a, "--seed") && more) {
      // One seed drives both the episodes and the fit. Base 0 also accepts 0x hexadecimal, and
      // reads a leading 0 as octal.
      data.seed = fit.seed = strtoull(argv[++i], nullptr, 0);
    } else if (!strcmp(a, "--episodes") && more) {
      const int n = atoi(argv[++i]);
      for (int &e : data.episodes) e = n;
    } else if (!strcmp(a, "--grid") && more) {
      fit.gridSide = atoi(argv[++i]);
    } else if (!strcmp(a, "--components") && more) {
      fit.components = atoi(argv[++i]);
    } else if (!strcmp(a, "--update") && more) {
      update = argv[++i];
    } else if (!strcmp(a, "--report")) {
      wantReport = true;
    } else {
      usage();
      return 2;
    }
  }
  // atoi gives 0 for text that is not a number, which these lower bounds reject. A side of 7 gives
  // 7 * 7 + 2 = 51 features, all that a component has room for. Checking episodes[0] is enough
  // because --episodes sets every kind alike.
  if (fit.gridSide < 2 || fit.gridSide > 7 || fit.components < 1 || data.episodes[0] < 1) {
    usage();
    return 2;
  }
  const std::unique_ptr<vexa_config> base = detection_test::default_library_config();
  if (base == nullptr) {
    fprintf(stderr, "fingercount_train: the default configuration does not load\n");
    return 1;
  }
  const fingercount::Model model = fingercount::fit(fingercount::generate(data, *base), fit);
  if (fingercount::empty(model)) {
    fprintf(stderr, "fingercount_train: a finger count has no scored blobs\n");
    return 1;
  }
  // The table goes to stderr, so standard output holds only the model lines and can be redirected.
  if (wantReport) report(model, *base, data.seed);
  const std::string block = fingercount::config_lines(model);
  if (update == nullptr) {
    fputs(block.c_str(), stdout);
    return 0;
  }
  // The file is read in full before it is opened for writing, because opening the ofstream
  // truncates it. A failed read or missing markers return first and leave the file as it was.
  std::ifstream in(update);
  std::stringstream text;
  text << in.rdbuf();
  std::string out;
  if (!in || !fingercount::replace_block(text.str(), block, &out)) {
    fprintf(stderr, "fingercount_train: %s has no model lines between the markers\n", update);
    return 1;
  }
  std::ofstream(update) << out;
  return 0;
}
