// Records the calculations work on, owned by the test and installed in the device model's
// globals for its lifetime.
#ifndef TESTS_HAL_CALC_FIXTURE_H
#define TESTS_HAL_CALC_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_frame.h"
#include "afe_hal_types.h"

namespace calc_test {

constexpr int kTx = 21, kRx = 40, kRawRow = 41;

class Records {
 public:
  // The empty parentheses value-initialise both records and param_, so fields a test leaves alone
  // start at zero.
  Records() : request_(new afe_hal_calc_param()), current_(new afe_hal_calc_param()), param_() {
    std::memset(reg_, 0, sizeof reg_);
    // Save all four globals before replacing them; the destructor puts them back, so nested
    // instances must end in reverse order.
    saved_reg_ = g_current_reg;
    saved_request_ = g_request_calc_param;
    saved_current_ = g_current_calc_param;
    saved_param_ = g_param;
    g_current_reg = reg_;
    g_request_calc_param = request_.get();
    g_current_calc_param = current_.get();
    g_param = &param_;
  }
  ~Records() {
    g_current_reg = saved_reg_;
    g_request_calc_param = saved_request_;
    g_current_calc_param = saved_current_;
    g_param = saved_param_;
  }
  // A copy's destructor would reset the globals while the first object was still in use.
  Records(const Records &) = delete;
  Records &operator=(const Records &) = delete;

  // Addresses advance by 2 per 16-bit register, as put_fields relies on.
  void set_reg(uint32_t addr, uint16_t v) { AFE_HAL_REG(reg_, addr) = v; }
  uint16_t reg(uint32_t addr) const { return AFE_HAL_REG(reg_, addr); }
  afe_hal_calc_param &request() { return *request_; }
  afe_hal_calc_param &current() { return *current_; }
  afe_hal_dev_param &param() { return param_; }

 private:
  uint16_t reg_[AFE_HAL_REG_IMAGE_WORDS];
  std::unique_ptr<afe_hal_calc_param> request_, current_;
  afe_hal_dev_param param_;
  uint16_t *saved_reg_;
  afe_hal_calc_param *saved_request_, *saved_current_;
  afe_hal_dev_param *saved_param_;
};

// A decoded-frame record with its buffers.
struct Frame {
  int16_t image[kTx * kRx];
  int16_t noise[3 * kRx];
  uint16_t over[kRx], under[kRx];
  afe_hal_frame f;
  // Clear first, then set the pointers, or the memset would wipe them. They point into this same
  // object, so a plain copy would still refer to the original's buffers.
  Frame() {
    std::memset(this, 0, sizeof *this);
    f.pImage = image;
    f.pNoise = noise;
    f.pOverflowCount = over;
    f.pUnderflowCount = under;
  }
};

}  // namespace calc_test

#endif
