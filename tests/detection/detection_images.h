// Small Q4 images for the detection tests: text grids for shapes, Gaussian bumps for fingers.
#ifndef TESTS_DETECTION_IMAGES_H
#define TESTS_DETECTION_IMAGES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace detection_test {

struct Image {
  int32_t cols = 0, rows = 0;
  std::vector<int32_t> q4;  // counts x 16, row-major

  Image(int32_t c, int32_t r) : cols(c), rows(r), q4((size_t)(c * r), 0) {}

  // '#' is `strong` counts, '+' half of it, '.' nothing; one string per row.
  static Image grid(const std::vector<std::string> &lines, int32_t strong = 1000) {
    Image img((int32_t)lines[0].size(), (int32_t)lines.size());
    for (int32_t y = 0; y < img.rows; ++y) {
      for (int32_t x = 0; x < img.cols; ++x) {
        const char ch = lines[(size_t)y][(size_t)x];
        img.at(x, y) = ch == '#' ? strong * 16 : (ch == '+' ? strong * 8 : 0);
      }
    }
    return img;
  }

  int32_t &at(int32_t x, int32_t y) { return q4[(size_t)(y * cols + x)]; }
  int32_t at(int32_t x, int32_t y) const { return q4[(size_t)(y * cols + x)]; }

  // A finger: a round Gaussian bump of `peak` counts at (cx, cy) in lines.
  void add_finger(double cx, double cy, double peak, double sigma) {
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t x = 0; x < cols; ++x) {
        const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        at(x, y) += (int32_t)std::lround(16.0 * peak * std::exp(-d2 / (2 * sigma * sigma)));
      }
    }
  }

  int32_t max() const { return *std::max_element(q4.begin(), q4.end()); }
  int32_t *data() { return q4.data(); }
  const int32_t *data() const { return q4.data(); }
};

}  // namespace detection_test

#endif
