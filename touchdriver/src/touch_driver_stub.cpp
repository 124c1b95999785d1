/*
 * Forwards touch operations to the platform driver through one shared handle and converts hardware
 * ticks to microseconds. lazy_open obtains the handle for touch_platform_version,
 * touch_platform_open and touch_ardo_open_uimage; the other driver calls take it as it stands, so
 * one of these has to come first, and again after a close. Most results pass through checked,
 * which reduces them to 0 or 4, while touch_irq_wait returns its result untouched. A successful
 * platform open restarts the time base, which touch_get_time_since_init_us then advances by the
 * ticks since its last call.
 */
#include "touch_driver_stub.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "MMDebug.h"
#include "selka.h"
#include "selka_brix.h"

namespace {

/* Read by every thread that reaches the driver, written by open and close: atomic so
 * those accesses never race, though the client still takes no lock. */
std::atomic<int32_t> s_handle{-1};

/* Time base: updated by the frame reader only, reset by the platform open before it runs. */
uint64_t s_us_count = 0;
// The tick up to which s_us_count is complete; the two must move together.
uint64_t s_last_tick = 0;
uint32_t s_sub_us = 0; /* carried remainder, in 1/96 microsecond */

constexpr uint32_t kLeadWord = 0;
// Lead word of the calls that carry four method arguments; those with fewer pass kLeadWord.
constexpr uint32_t kLeadWord4 = 8;

// Takes the value as unsigned, so it is not sign-extended; touch_skarn_send_data therefore
// converts its signed id by itself.
selka_brix_word w(uint32_t v) { return static_cast<selka_brix_word>(v); }
// Only the address travels, so what it points to must live until the invoke returns.
selka_brix_word w(const void *p) { return reinterpret_cast<selka_brix_word>(p); }

/* ticks * 5 / 96, without wrapping: a difference whose product would wrap is divided first.
 * With rem, the sub-microsecond part of the product is carried into the next conversion. */
uint64_t ticks_to_us(uint64_t d, uint32_t *rem) {
  // 96 ticks are 5 microseconds, so 19,200,000 ticks make one second. On this branch the ticks
  // beyond a multiple of 96 are dropped and *rem stays as it was.
  if (d > UINT64_MAX / 5) return (d / 96) * 5;
  uint64_t product = d * 5;
  uint64_t us = product / 96;
  if (rem) {
    // Both parts are below 96, so the carry adds at most one microsecond. For 100 ticks with 80
    // carried in, the product 500 gives 5 and 20; 80 + 20 = 100 makes it 6 and leaves 4.
    uint32_t r = *rem + static_cast<uint32_t>(product % 96);
    us += r / 96;
    *rem = r % 96;
  }
  return us;
}

// The log names the wrapper and the method but not rc, so the driver's code is lost here.
uint32_t checked(int rc, const char *func, const char *method) {
  if (rc == 0) return TOUCH_STATUS_OK;
  MM_LOG(MM_LOG_ERROR, "%s() : Brix invoke of %s failed!", func, method);
  return TOUCH_STATUS_FAIL;
}

/* The driver handle, opening the driver first when it is closed; -1 when that fails. */
int32_t lazy_open() {
  int32_t h = s_handle.load();
  if (h != -1) return h;
  h = selka_brix_qhi4(kLeadWord, SELKA_BRIX_OPEN_HANDLE, SELKA_BRIX_OPEN_METHOD, w(TOUCH_DRIVER_NAME));
  // Zero counts as a failure too, so a stored handle is positive and -1 can only mean closed.
  if (h <= 0) {
    MM_LOG(MM_LOG_ERROR, "selka_brix_open() : Cannot obtain touch driver's Brix handle!");
    /* Stay closed so that the next open-capable call tries again. */
    return -1;
  }
  s_handle.store(h);
  return h;
}

}  // namespace

extern "C" {

uint32_t touch_platform_version(uint32_t *major, uint32_t *minor) {
  int32_t h = lazy_open();
  if (h == -1) return TOUCH_STATUS_FAIL;
  // Reported with a message of its own instead of through checked, but with the same 0 or 4
  // result.
  if (selka_brix_qhi5(kLeadWord, h, TOUCH_METHOD_PLATFORM_GET_VERSION, w(major), w(minor)) != 0) {
    MM_LOG(MM_LOG_ERROR,
           "touch_platform_get_version() : Brix invoke of PLATFORM_GET_VERSION method failed!");
    return TOUCH_STATUS_FAIL;
  }
  return TOUCH_STATUS_OK;
}

uint32_t touch_platform_open(uint32_t a0, uint32_t a1, touch_platform *record, uint32_t size) {
  int32_t h = lazy_open();
  if (h == -1) return TOUCH_STATUS_FAIL;
  // When the driver refuses, the handle from lazy_open stays stored and the time base is left
  // alone; a later attempt reuses that handle.
  if (selka_brix_qhi7(kLeadWord4, h, TOUCH_METHOD_PLATFORM_OPEN, w(a0), w(a1), w(record), w(size)) != 0) {
    MM_LOG(MM_LOG_ERROR, "touch_platform_open() : Brix invoke of PLATFORM_OPEN method failed!");
    return TOUCH_STATUS_FAIL;
  }
  // The total, the carried fraction and the reference tick are reset together; a leftover fraction
  // would leak into the first reading.
  s_us_count = 0;
  s_sub_us = 0;
  // Starting from the present tick makes the next reading count from this open and not from tick
  // 0.
  s_last_tick = selka_sysclock_get_hw_ticks();
  return TOUCH_STATUS_OK;
}

uint32_t touch_platform_close(void) {
  int32_t h = s_handle.load();
  // Closing twice is allowed: the second call only logs and reports success.
  if (h == -1) {
    MM_LOG(MM_LOG_INFO, "touch_platform_close() : Brix driver already closed!");
    return TOUCH_STATUS_OK;
  }
  // On failure the handle is kept, so the close can be tried again.
  if (selka_brix_close(h) != 0) {
    MM_LOG(MM_LOG_ERROR, "touch_platform_close() : Brix driver close failed!");
    return TOUCH_STATUS_FAIL;
  }
  // From here lazy_open asks for a new handle, while the wrappers that do not open pass -1.
  s_handle.store(-1);
  return TOUCH_STATUS_OK;
}

// The driver gets the address of the caller's word, not its value, unlike the trigger in
// touch_irq_open.
uint32_t touch_spi_open(uint32_t *spiConfig) {
  return checked(selka_brix_qhi4(kLeadWord, s_handle.load(), TOUCH_METHOD_SPI_OPEN, w(spiConfig)),
                 __func__, "TOUCH_DRIVER_SPI_OPEN");
}

uint32_t touch_spi_close(uint32_t a0) {
  return checked(selka_brix_qhi4(kLeadWord, s_handle.load(), TOUCH_METHOD_SPI_CLOSE, w(a0)), __func__,
                 "TOUCH_DRIVER_SPI_CLOSE");
}

// Both buffers are passed by address with their lengths unchanged; nothing is copied or checked on
// this side.
uint32_t touch_spi_xfer(uint8_t *tx, uint32_t txLength, uint8_t *rx, uint32_t rxLength) {
  return checked(selka_brix_qhi7(kLeadWord4, s_handle.load(), TOUCH_METHOD_SPI_XFER, w(tx), w(txLength),
                                 w(rx), w(rxLength)),
                 __func__, "TOUCH_DRIVER_SPI_XFER");
}

uint32_t touch_spi_suspend(void) {
  return checked(selka_brix_qhi3(kLeadWord, s_handle.load(), TOUCH_METHOD_SPI_SUSPEND), __func__,
                 "TOUCH_DRIVER_SPI_SUSPEND");
}

uint32_t touch_gpio_config(uint32_t pin, uint32_t config) {
  // The method takes the configuration by address; this copy provides one and lasts until the
  // invoke returns.
  uint32_t copy = config;
  return checked(selka_brix_qhi5(kLeadWord, s_handle.load(), TOUCH_METHOD_GPIO_CONFIG, w(pin), w(&copy)),
                 __func__, "TOUCH_DRIVER_GPIO_CONFIG");
}

uint32_t touch_gpio_set(uint32_t pin, uint32_t config, uint32_t value) {
  uint32_t copy = config;
  // Only the configuration goes by address; pin and value travel as plain words.
  return checked(
      selka_brix_qhi6(kLeadWord, s_handle.load(), TOUCH_METHOD_GPIO_SET, w(pin), w(&copy), w(value)),
      __func__, "TOUCH_DRIVER_GPIO_SET");
}

uint32_t touch_gpio_get(uint32_t pin, uint32_t config, uint32_t *level) {
  uint32_t copy = config;
  // level is the caller's own pointer, so a status of 0 is what tells the caller to read it.
  return checked(
      selka_brix_qhi6(kLeadWord, s_handle.load(), TOUCH_METHOD_GPIO_GET, w(pin), w(&copy), w(level)),
      __func__, "TOUCH_DRIVER_GPIO_GET");
}

uint32_t touch_irq_open(uint32_t pin, uint32_t trigger) {
  return checked(selka_brix_qhi5(kLeadWord, s_handle.load(), TOUCH_METHOD_IRQ_OPEN, w(pin), w(trigger)),
                 __func__, "TOUCH_DRIVER_IRQ_OPEN");
}

uint32_t touch_irq_close(uint32_t pin) {
  return checked(selka_brix_qhi4(kLeadWord, s_handle.load(), TOUCH_METHOD_IRQ_CLOSE, w(pin)), __func__,
                 "TOUCH_DRIVER_IRQ_CLOSE");
}

uint32_t touch_irq_enable(uint32_t a0) {
  return checked(selka_brix_qhi4(kLeadWord, s_handle.load(), TOUCH_METHOD_IRQ_ENABLE, w(a0)), __func__,
                 "TOUCH_DRIVER_IRQ_ENABLE");
}

uint32_t touch_irq_disable(uint32_t a0) {
  return checked(selka_brix_qhi4(kLeadWord, s_handle.load(), TOUCH_METHOD_IRQ_DISABLE, w(a0)), __func__,
                 "TOUCH_DRIVER_IRQ_DISABLE");
}

int32_t touch_irq_wait(void) {
  // Not passed through checked, which would turn closed and timeout alike into 4 and log an error
  // for each.
  return selka_brix_qhi3(kLeadWord, s_handle.load(), TOUCH_METHOD_IRQ_WAIT);
}

uint32_t touch_ardo_open(uint32_t a0, uint32_t a1) {
  // Uses the stored handle, unlike touch_ardo_open_uimage, which can open the driver itself.
  return checked(selka_brix_qhi5(kLeadWord, s_handle.load(), TOUCH_METHOD_ARDO_OPEN, w(a0), w(a1)),
                 __func__, "TOUCH_DRIVER_ARDO_OPEN");
}

uint32_t touch_ardo_close(uint32_t a0) {
  return checked(selka_brix_qhi4(kLeadWord, s_handle.load(), TOUCH_METHOD_ARDO_CLOSE, w(a0)), __func__,
                 "TOUCH_DRIVER_ARDO_CLOSE");
}

uint32_t touch_ardo_set(uint32_t a0, uint32_t a1) {
  return checked(selka_brix_qhi5(kLeadWord, s_handle.load(), TOUCH_METHOD_ARDO_SET, w(a0), w(a1)),
                 __func__, "TOUCH_DRIVER_ARDO_SET");
}

uint32_t touch_skarn_tracer_register(void) {
  return checked(selka_brix_qhi3(kLeadWord, s_handle.load(), TOUCH_METHOD_SKARN_TRACER_REGISTER),
                 __func__, "TOUCH_DRIVER_SKARN_TRACER_REGISTER");
}

uint32_t touch_skarn_tracer_unregister(void) {
  return checked(selka_brix_qhi3(kLeadWord, s_handle.load(), TOUCH_METHOD_SKARN_TRACER_UNREGISTER),
                 __func__, "TOUCH_DRIVER_SKARN_TRACER_UNREGISTER");
}

uint32_t touch_skarn_send_data(const char *format, int32_t id) {
  /* The id travels sign-extended, so the driver reads back the same i32. */
  selka_brix_word idWord = static_cast<selka_brix_word>(static_cast<intptr_t>(id));
  // The format goes as an address and idWord is already a driver word, so it bypasses w.
  return checked(
      selka_brix_qhi5(kLeadWord, s_handle.load(), TOUCH_METHOD_SKARN_TRACER_SEND_DATA, w(format), idWord),
      __func__, "TOUCH_DRIVER_SKARN_TRACER_SEND_DATA");
}

uint32_t touch_timer_open(void) {
  return checked(selka_brix_qhi3(kLeadWord, s_handle.load(), TOUCH_METHOD_TIMER_OPEN), __func__,
                 "TOUCH_DRIVER_TIMER_OPEN");
}

uint32_t touch_timer_close(void) {
  return checked(selka_brix_qhi3(kLeadWord, s_handle.load(), TOUCH_METHOD_TIMER_CLOSE), __func__,
                 "TOUCH_DRIVER_TIMER_CLOSE");
}

uint32_t touch_timer_start(uint32_t timer) {
  return checked(selka_brix_qhi4(kLeadWord, s_handle.load(), TOUCH_METHOD_TIMER_START, w(timer)), __func__,
                 "TOUCH_DRIVER_TIMER_START");
}

uint32_t touch_timer_stop(uint32_t timer) {
  return checked(selka_brix_qhi4(kLeadWord, s_handle.load(), TOUCH_METHOD_TIMER_STOP, w(timer)), __func__,
                 "TOUCH_DRIVER_TIMER_STOP");
}

uint32_t touch_set_timeout(uint32_t timer, uint32_t milliseconds, uint32_t enable) {
  // Timer, delay and enable flag go in one call, in this order; all three are plain words.
  return checked(selka_brix_qhi6(kLeadWord, s_handle.load(), TOUCH_METHOD_SET_TIMEOUT, w(timer),
                                 w(milliseconds), w(enable)),
                 __func__, "TOUCH_DRIVER_SET_TIMEOUT");
}

uint32_t touch_get_time(uint32_t a0) {
  // The result of the invoke is read as success or failure, so a nonzero value ends up as 4 and is
  // not a time.
  return checked(selka_brix_qhi4(kLeadWord, s_handle.load(), TOUCH_METHOD_GET_TIME, w(a0)), __func__,
                 "TOUCH_DRIVER_GET_TIME");
}

uint32_t touch_get_timediff(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  return checked(selka_brix_qhi7(kLeadWord4, s_handle.load(), TOUCH_METHOD_GET_TIMEDIFF, w(a0), w(a1),
                                 w(a2), w(a3)),
                 __func__, "TOUCH_DRIVER_GET_TIMEDIFF");
}

/* Open-capable: the framework opens the micro-image client at the end of its init, before
 * anything has opened the platform; refused there, the client would never exist. */
uint32_t touch_ardo_open_uimage(void) {
  // There is no early return here when opening fails: -1 is then passed on and the result of the
  // invoke decides.
  return checked(selka_brix_qhi3(kLeadWord, lazy_open(), TOUCH_METHOD_ARDO_OPEN_UIMAGE), __func__,
                 "TOUCH_DRIVER_ARDO_OPEN_UIMAGE");
}

uint32_t touch_vote_uimage_enter(void) {
  // Takes the stored handle without opening, so touch_ardo_open_uimage or another opening call
  // must come before the votes.
  return checked(selka_brix_qhi3(kLeadWord, s_handle.load(), TOUCH_METHOD_VOTE_UIMAGE_ENTER), __func__,
                 "TOUCH_DRIVER_VOTE_UIMAGE_ENTER");
}

uint32_t touch_vote_uimage_exit(void) {
  return checked(selka_brix_qhi3(kLeadWord, s_handle.load(), TOUCH_METHOD_VOTE_UIMAGE_EXIT), __func__,
                 "TOUCH_DRIVER_VOTE_UIMAGE_EXIT");
}

uint64_t touch_get_time_since_init_us(void) {
  uint64_t now = selka_sysclock_get_hw_ticks();
  // The carried fraction keeps frequent calls exact. With 10 ticks between calls each product is
  // 50, less than one microsecond; the carry makes it 50, then 100, which yields 1 and leaves 4.
  // Without it the total would never move.
  s_us_count += ticks_to_us(now - s_last_tick, &s_sub_us);
  // Stores the same reading that was just converted; a fresh one would lose the ticks in between.
  s_last_tick = now;
  return s_us_count;
}

uint64_t touch_get_timetick(void) { return selka_sysclock_get_hw_ticks(); }

// No remainder is carried, so each difference is rounded down by itself: 20 ticks give 1. The
// shared time base is not touched, so this does not disturb touch_get_time_since_init_us.
uint64_t touch_get_timediff_us(uint64_t start, uint64_t end) { return ticks_to_us(end - start, nullptr); }

uint32_t touch_convert_epoch_time(char *buffer, uint32_t bufferSize, uint32_t *length, uint32_t seconds) {
  // On this failure, and when gmtime_r fails, *length is not written.
  if (!buffer || !length) {
    MM_LOG(MM_LOG_ERROR, "[TouchWrapper] NULL pointer received");
    return TOUCH_STATUS_FAIL;
  }
  MM_LOG(MM_LOG_INFO, "[TouchWrapper] Calling strftime() and gmtime() from UserPD");
  time_t t = static_cast<time_t>(seconds);
  struct tm broken;
  /* The reentrant form: callers may format on several threads. */
  if (!gmtime_r(&t, &broken)) {
    MM_LOG(MM_LOG_ERROR, "[TouchWrapper] gmtime() failed");
    return TOUCH_STATUS_FAIL;
  }
  // The text is 25 characters, so the buffer needs at least 26 bytes with the terminator. The
  // length stored below leaves the terminator out.
  size_t n = strftime(buffer, bufferSize, "%F %T (UTC)", &broken);
  *length = static_cast<uint32_t>(n);
  // strftime returns 0 when the text and its terminator do not fit; *length is then already 0.
  if (n == 0) {
    /* Nothing fitted: the buffer's content is undefined, so it is neither logged nor kept. */
    if (bufferSize > 0) buffer[0] = '\0';
    MM_LOG(MM_LOG_ERROR, "[TouchWrapper] strftime() failed");
    return TOUCH_STATUS_FAIL;
  }
  MM_LOG(MM_LOG_INFO, "%s: %s", "touch_convert_epoch_time", buffer);
  return TOUCH_STATUS_OK;
}

}  // extern "C"
