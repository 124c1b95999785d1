/* Counter-based randomness: every draw is a function of the seed and what it is for, so a
 * scenario gives the same samples whatever order they are asked in. */
#ifndef SIM_RANDOM_H
#define SIM_RANDOM_H

#include <cstdint>

namespace sim {

inline uint64_t mix64(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline uint64_t hash3(uint64_t seed, uint64_t tag, uint64_t n) {
  return mix64(mix64(mix64(seed) ^ tag) ^ n);
}

/* [0, 1) */
inline double to_unit(uint64_t h) { return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0); }

inline double uniform_at(uint64_t seed, uint64_t tag, uint64_t n) { return to_unit(hash3(seed, tag, n)); }

/* Near-normal, unit variance (sum of four uniforms). */
inline double gauss_at(uint64_t seed, uint64_t tag, uint64_t n) {
  uint64_t h = hash3(seed, tag, n);
  double s = 0;
  for (int i = 0; i < 4; ++i) {
    s += static_cast<double>(h & 0xFFFF) * (1.0 / 65536.0);
    h >>= 16;
  }
  return (s - 2.0) * 1.7320508075688772;
}

/* Sequential draws for one frame, seeded by the scenario seed and the sample time. */
class FrameRng {
 public:
  FrameRng(uint64_t seed, uint64_t t_ns) : state_(hash3(seed, 0x4652414d45ull, t_ns)) {}
  uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return to_unit(next()); }
  double gauss() {
    uint64_t h = next();
    double s = 0;
    for (int i = 0; i < 4; ++i) {
      s += static_cast<double>(h & 0xFFFF) * (1.0 / 65536.0);
      h >>= 16;
    }
    return (s - 2.0) * 1.7320508075688772;
  }

 private:
  uint64_t state_;
};

}  // namespace sim

#endif /* SIM_RANDOM_H */
