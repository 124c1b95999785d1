// Helpers of the reader's tests: a scratch directory, running the logdump program, reading a
// PNG back, writing packets to a file.
#ifndef TESTS_LOGDUMP_SUPPORT_H
#define TESTS_LOGDUMP_SUPPORT_H

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace logdump_test {

// A directory of its own under the test's temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = ::testing::TempDir() + "logdump_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~ScratchDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline uint32_t Sequence(const std::vector<uint8_t> &pkt) {
  uint32_t v = 0;
  if (pkt.size() >= 8) std::memcpy(&v, pkt.data() + 4, sizeof v);
  return v;
}

inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct RunResult {
  int status = -1;
  std::string out;
};

// Runs the logdump program with the arguments (quoted by the caller) and collects its stdout.
inline RunResult RunLogdump(const std::string &args) {
  RunResult r;
  FILE *p = popen((std::string(LOGDUMP_BIN) + " " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  // Luminance of a pixel, 0 to 255.
  double lum(int x, int y) const {
    const uint8_t *p = &px[(static_cast<size_t>(y) * width + x) * 3];
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
  }
};

inline bool ReadPng(const std::string &path, Rgb *out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->px.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out->px.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

// A heat map (8 pixels a node) shows one bright spot at node (row, col) of its panel rows:
// that node is the brightest, and every node at least half as bright lies within 2 nodes.
inline void ExpectOneBrightSpotAt(const Rgb &img, int rows, int cols, int row, int col) {
  auto lum = [&img](int r, int c) { return img.lum(c * 8 + 4, r * 8 + 4); };
  double best = -1;
  int br = -1, bc = -1;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (lum(r, c) > best) {
        best = lum(r, c);
        br = r;
        bc = c;
      }
  EXPECT_EQ(br, row);
  EXPECT_EQ(bc, col);
  EXPECT_GT(best, 200.0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (lum(r, c) >= best / 2) {
        EXPECT_LE(std::abs(r - row), 2) << "bright node at " << r << ", " << c;
        EXPECT_LE(std::abs(c - col), 2) << "bright node at " << r << ", " << c;
      }
}

}  // namespace logdump_test

#endif
