// Conversion of one mutual frame (21 x 40 nodes) and its three noise-sensing rows with the
// constants of the default operating point, on a frame the simulated controller encoded.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_frame.h"
#include "afe_hal_noise.h"
#include "ref_decoder.h"
#include "sim_bu21150.h"

namespace {

constexpr int kTx = 21, kRx = 40;

// Inputs, outputs and register state for one conversion. The frame and the driver globals hold
// addresses inside this object, so it must stay in place, and only one may exist at a time.
struct Setup {
  uint16_t reg[AFE_HAL_REG_IMAGE_WORDS] = {};
  std::unique_ptr<afe_hal_calc_param> request{new afe_hal_calc_param()}, current{new afe_hal_calc_param()};
  afe_hal_dev_param param{};
  std::vector<uint16_t> mutual, noise;  // 41-word rows
  int16_t image[kTx * kRx], noise_out[3 * kRx];
  uint16_t over[kRx], under[kRx];
  afe_hal_frame frame{};

  Setup() {
    const int rev = 1;
    const ref::Regs regs = ref::default_regs(rev);
    uint8_t bytes[AFE_HAL_REG_IMAGE_SIZE];
    uint32_t sum = 0;
    // The values go both to the word image the conversion reads and to the byte image the
    // simulator encodes from, so the two sides agree. The sum takes 0x212 to 0x310 inclusive, 128
    // words.
    for (uint32_t a = 0; a < 0x3E0; a += 2) {
      if (a >= 0x0D0 && a < 0x200) continue;
      const uint16_t v = regs.get(a);
      AFE_HAL_REG(reg, a) = v;
      std::memcpy(&bytes[afe_hal_reg_word(a) * 2], &v, 2);
      if (a >= 0x212 && a <= 0x310) sum += v;
    }
    g_current_reg = reg;
    g_request_calc_param = request.get();
    g_current_calc_param = current.get();
    g_param = &param;
    afe_hal_calc_init();
    // The sum is stored before the coefficients are calculated, and current is copied last so that
    // it matches the finished request.
    request->window_sum = sum;
    afe_hal_calc_alpha_beta(sum);
    *current = *request;

    // A fixed seed gives every run the same frame, which keeps timings comparable.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> img(-5500, 1500), nz(-400, 400);
    sim::ScanSignals sig;
    sig.mutual.resize(kTx * kRx);
    sig.noise.resize(3 * kRx);
    for (auto &v : sig.mutual) v = static_cast<int16_t>(img(rng));
    for (auto &v : sig.noise) v = static_cast<int16_t>(nz(rng));
    uint8_t buf[sim::kBu21150MaxPayload];
    sim::bu21150_build_frame(sim::RegImage::from_image(bytes), rev, false, sig, sim::FrameHeader{}, nullptr, 0, buf);
    // Past a 16-byte header each row has 42 little-endian words. Word 3 is dropped, leaving 41.
    // Rows 0 to 20 go to mutual and 21 to 23 to noise: t = 21, s = 4 reads byte 1788 and becomes
    // noise[3].
    for (int t = 0; t < kTx + 3; ++t)
      for (int s = 0; s < 42; ++s) {
        if (s == 3) continue;
        const uint8_t *p = buf + 16 + 2 * (t * 42 + s);
        (t < kTx ? mutual : noise).push_back(static_cast<uint16_t>(p[0] | (p[1] << 8)));
      }
    frame.pImage = image;
    frame.pNoise = noise_out;
    frame.pOverflowCount = over;
    frame.pUnderflowCount = under;
    afe_hal_init_noise_baseline();
  }
  ~Setup() {
    // Runs while the globals still point at live storage; they are cleared before the members are
    // freed.
    afe_hal_exit_noise_baseline();
    g_current_reg = nullptr;
    g_request_calc_param = nullptr;
    g_current_calc_param = nullptr;
    g_param = nullptr;
  }
};

void BM_ConvertMutualAndNoiseRows(benchmark::State &state) {
  Setup s;
  for (auto _ : state) {
    // Counters and flags are cleared so that no iteration inherits the results of the one before.
    std::memset(s.over, 0, sizeof s.over);
    std::memset(s.under, 0, sizeof s.under);
    s.frame.flags = 0;
    const uint32_t rc = afe_hal_calc_tx_data(s.mutual.data(), &s.frame);
    afe_hal_calc_noise_sens_data(s.noise.data(), s.noise_out, 3);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(s.image);
    benchmark::DoNotOptimize(s.noise_out);
    benchmark::ClobberMemory();
  }
  // Checked once outside the timed loop, since a refused frame would make the measured time
  // meaningless.
  if (afe_hal_calc_tx_data(s.mutual.data(), &s.frame) != 0) state.SkipWithError("frame refused");
}
BENCHMARK(BM_ConvertMutualAndNoiseRows);

// The same, with the noise baseline update and the noise level that follow the conversion.
void BM_ConvertWithNoiseLevel(benchmark::State &state) {
  Setup s;
  for (auto _ : state) {
    std::memset(s.over, 0, sizeof s.over);
    std::memset(s.under, 0, sizeof s.under);
    s.frame.flags = 0;
    afe_hal_calc_tx_data(s.mutual.data(), &s.frame);
    afe_hal_calc_noise_sens_data(s.noise.data(), s.noise_out, 3);
    // Both calls take the rows just converted into noise_out, so they must come after the noise
    // conversion.
    afe_hal_calc_noise_baseline(s.noise_out, 3);
    s.frame.noiseLevel = afe_hal_calc_noise(s.noise_out, 3);
    benchmark::DoNotOptimize(s.frame.noiseLevel);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertWithNoiseLevel);

}  // namespace

BENCHMARK_MAIN();
