#include "fingercount_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vexa_gmm.h"

namespace fingercount {

const char kBeginMarker[] = "# ---- finger-count model: written by fingercount_train, do not edit";
const char kEndMarker[] = "# ---- end of the finger-count model";

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kClasses = VEXA_GMM_CLASSES, kStride = VEXA_GMM_FEATURES;
const int kComponentLimit[kClasses] = {VEXA_CFG_GMM_COMP_12, VEXA_CFG_GMM_COMP_12,
                                       VEXA_CFG_GMM_COMP_34, VEXA_CFG_GMM_COMP_34};

using Vec = std::vector<double>;

struct Gaussian {
  double weight;
  Vec mean, var;
};

double log_density(const Vec &x, const Gaussian &g) {
  double s = std::log(g.weight);
  for (size_t d = 0; d < x.size(); ++d) {
    const double e = x[d] - g.mean[d];
    s -= 0.5 * (std::log(2 * kPi * g.var[d]) + e * e / g.var[d]);
  }
  return s;
}

double distance2(const Vec &a, const Vec &b) {
  double s = 0;
  for (size_t d = 0; d < a.size(); ++d) s += (a[d] - b[d]) * (a[d] - b[d]);
  return s;
}

/* k-means++ seeding and a few Lloyd passes, then EM on diagonal Gaussians. */
std::vector<Gaussian> fit_class(const std::vector<Vec> &x, int k, const FitOptions &o, uint64_t seed) {
  const size_t n = x.size(), D = x[0].size();
  std::vector<Vec> centres{x[splitmix64(seed) % n]};
  std::vector<double> nearest(n);
  while ((int)centres.size() < k) {
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
      nearest[i] = distance2(x[i], centres[0]);
      for (const Vec &c : centres) nearest[i] = std::min(nearest[i], distance2(x[i], c));
      total += nearest[i];
    }
    if (!(total > 0)) break;
    double pick = (double)(splitmix64(seed) >> 11) * 0x1.0p-53 * total;
    size_t i = 0;
    while (i + 1 < n && pick >= nearest[i]) pick -= nearest[i++];
    centres.push_back(x[i]);
  }
  k = (int)centres.size();
  std::vector<int> owner(n, 0);
  for (int pass = 0; pass < 10; ++pass) {
    for (size_t i = 0; i < n; ++i) {
      double best = 1e300;
      for (int c = 0; c < k; ++c) {
        const double d = distance2(x[i], centres[c]);
        if (d < best) best = d, owner[i] = c;
      }
    }
    for (int c = 0; c < k; ++c) {
      Vec sum(D, 0.0);
      int count = 0;
      for (size_t i = 0; i < n; ++i) {
        if (owner[i] != c) continue;
        for (size_t d = 0; d < D; ++d) sum[d] += x[i][d];
        ++count;
      }
      if (count > 0) {
        for (size_t d = 0; d < D; ++d) centres[c][d] = sum[d] / count;
      }
    }
  }

  std::vector<std::vector<double>> resp(n, std::vector<double>(k, 0.0));
  for (size_t i = 0; i < n; ++i) resp[i][owner[i]] = 1.0;
  std::vector<Gaussian> g(k);
  for (int it = 0; it <= o.iterations; ++it) {
    for (int c = 0; c < k; ++c) {
      double w = 0;
      Vec mean(D, 0.0), var(D, 0.0);
      for (size_t i = 0; i < n; ++i) {
        w += resp[i][c];
        for (size_t d = 0; d < D; ++d) mean[d] += resp[i][c] * x[i][d];
      }
      if (w < 1e-9) w = 1e-9;
      for (size_t d = 0; d < D; ++d) mean[d] /= w;
      for (size_t i = 0; i < n; ++i) {
        for (size_t d = 0; d < D; ++d) var[d] += resp[i][c] * (x[i][d] - mean[d]) * (x[i][d] - mean[d]);
      }
      for (size_t d = 0; d < D; ++d) var[d] = std::max(var[d] / w, o.minVariance);
      g[c] = Gaussian{std::max(w / (double)n, 1e-6), mean, var};
    }
    if (it == o.iterations) break;
    for (size_t i = 0; i < n; ++i) {
      double top = -1e300;
      for (int c = 0; c < k; ++c) top = std::max(top, resp[i][c] = log_density(x[i], g[c]));
      double sum = 0;
      for (int c = 0; c < k; ++c) sum += resp[i][c] = std::exp(resp[i][c] - top);
      for (int c = 0; c < k; ++c) resp[i][c] /= sum;
    }
  }
  return g;
}

int16_t clamp16(double v) { return (int16_t)std::lround(std::min(32767.0, std::max(-32767.0, v))); }

void append_array(std::string *s, unsigned id, const char *kind, const std::vector<long> &v) {
  char line[64];
  snprintf(line, sizeof line, "    array 0x%x %s [", id, kind);
  *s += line;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % 16 == 0) *s += "\n     ";
    snprintf(line, sizeof line, " %ld%s", v[i], i + 1 < v.size() ? "," : "");
    *s += line;
  }
  *s += " ]\n";
}

}  // namespace

Model fit(const std::vector<Blob> &blobs, const FitOptions &o) {
  Model m;
  m.gridSide = o.gridSide;
  const int D = o.gridSide * o.gridSide + 2;
  for (int cls = 0; cls < kClasses; ++cls) {
    std::vector<Vec> x;
    for (const Blob &b : blobs) {
      if (!b.scored || b.fingers != cls + 1) continue;
      int16_t q[kStride];
      if (vexa_gmm_features(b.values.data(), b.height, b.width, (uint32_t)o.gridSide, q) != 0) continue;
      x.emplace_back(q, q + D);
    }
    if (x.empty()) continue;
    const int k = std::max(1, std::min({o.components, (int)x.size() / o.blobsPerComponent, kComponentLimit[cls]}));
    uint64_t seed = o.seed * 0x100000001B3ull + (uint64_t)cls;
    ClassModel &out = m.classes[cls];
    for (const Gaussian &g : fit_class(x, k, o, splitmix64(seed))) {
      /* The scorer gives -(sum of prec * floor(d^2 / 128)) / 4096 - constant, so a precision of
       * 2^18 / variance makes the sum the Gaussian's exponent; the constant carries the
       * weight and the normaliser. */
      double norm = -std::log(g.weight);
      for (int d = 0; d < kStride; ++d) {
        const bool used = d < D;
        out.means.push_back(used ? clamp16(g.mean[d]) : 0);
        const double prec = used ? std::min(32767.0, std::round(262144.0 / g.var[d])) : 0;
        out.precisions.push_back((uint16_t)prec);
        if (used) norm += 0.5 * std::log(2 * kPi * 262144.0 / prec);
      }
      out.constants.push_back(clamp16(norm));
    }
  }
  return m;
}

bool empty(const Model &m) {
  for (const ClassModel &c : m.classes) {
    if (c.constants.empty()) return true;
  }
  return false;
}

void apply(const Model &m, vexa_cfg_gmm *g) {
  std::memset(g, 0, sizeof *g);
  g->enable = 1;
  g->gridSide = (uint8_t)m.gridSide;
  g->maxOneFingerHeight = g->maxOneFingerWidth = 255;
  g->maxBlobs = VEXA_GMM_MAX_BLOBS;
  int16_t *constants[] = {g->const1, g->const2, g->const3, g->const4};
  int16_t *means[] = {g->mean1, g->mean2, g->mean3, g->mean4};
  uint16_t *precisions[] = {g->prec1, g->prec2, g->prec3, g->prec4};
  for (int cls = 0; cls < kClasses; ++cls) {
    const ClassModel &c = m.classes[cls];
    g->components[cls] = (uint8_t)c.constants.size();
    std::copy(c.constants.begin(), c.constants.end(), constants[cls]);
    std::copy(c.means.begin(), c.means.end(), means[cls]);
    std::copy(c.precisions.begin(), c.precisions.end(), precisions[cls]);
  }
}

std::string config_lines(const Model &m) {
  vexa_cfg_gmm g;
  apply(m, &g);
  std::string s;
  char line[128];
  s += std::string("    ") + kBeginMarker + "\n";
  s += "    bool 0x1128 = true              # finger-count classifier (mixture models) on\n";
  snprintf(line, sizeof line, "    u8 0x1103 = %-19u # blobs resampled to a %u x %u grid\n", g.gridSide,
           g.gridSide, g.gridSide);
  s += line;
  s += "    u8 0x1104 = 255                 # the one-finger class scores blobs of any size\n";
  s += "    u8 0x1105 = 255\n";
  snprintf(line, sizeof line, "    u8 0x1129 = %-19u # blobs scored per frame\n", g.maxBlobs);
  s += line;
  const unsigned ids[kClasses][3] = {{0x1106, 0x1107, 0x1108}, {0x1109, 0x110a, 0x110b},
                                     {0x110d, 0x110e, 0x110f}, {0x1111, 0x1112, 0x1113}};
  for (int cls = 0; cls < kClasses; ++cls) {
    const ClassModel &c = m.classes[cls];
    snprintf(line, sizeof line, "    u8 0x%x = %-19u # %d-finger components\n", 0x1124 + cls,
             (unsigned)c.constants.size(), cls + 1);
    s += line;
    append_array(&s, ids[cls][0], "i16", std::vector<long>(c.constants.begin(), c.constants.end()));
    append_array(&s, ids[cls][1], "i16", std::vector<long>(c.means.begin(), c.means.end()));
    append_array(&s, ids[cls][2], "u16", std::vector<long>(c.precisions.begin(), c.precisions.end()));
  }
  s += std::string("    ") + kEndMarker + "\n";
  return s;
}

bool replace_block(const std::string &text, const std::string &block, std::string *out) {
  const size_t b = text.find(kBeginMarker), e = text.find(kEndMarker);
  if (b == std::string::npos || e == std::string::npos || e < b) return false;
  const size_t from = text.rfind('\n', b) == std::string::npos ? 0 : text.rfind('\n', b) + 1;
  size_t to = text.find('\n', e);
  to = to == std::string::npos ? text.size() : to + 1;
  *out = text.substr(0, from) + block + text.substr(to);
  return true;
}

int classify(const Blob &blob, const vexa_cfg_gmm &gmm) {
  vexa_gmm_internal_obj obj;
  std::memset(&obj, 0, sizeof obj);
  vexa_gmm_cfg_setup(&gmm, &obj, nullptr);
  float s[kClasses];
  uint8_t components[kClasses];
  const bool one = blob.height <= obj.maxOneFingerHeight && blob.width <= obj.maxOneFingerWidth;
  if (vexa_gmm_classifyFingerNum(blob.values.data(), blob.height, blob.width,
                                 one ? VEXA_GMM_SCORE_ONE_FINGER : 0u, s, components, &obj) != 0) {
    return -1;
  }
  return (int)(std::max_element(s, s + kClasses) - s);
}

}  // namespace fingercount
