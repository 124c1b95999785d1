// The driver client against a recording device registered as "TOUCH_DRIVER".
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host_clock.h"
#include "pym.h"
#include "selka.h"
#include "selka_brix.h"
#include "touch_driver_stub.h"

namespace {

// One recorded invocation. fake_invoke appends an entry for each call that reaches the device, so
// a test can compare handle, leading word, method and arguments after the wrapper has returned.
struct Call {
  int handle;
  selka_brix_word lead;
  uint32_t method;
  std::vector<selka_brix_word> args;
  uint32_t pointee1; /* word behind args[1], read during the call (GPIO methods) */
};

// Shared state of the recording device: the counters and calls are what it saw, while results,
// refuse_opens and close_result script its answers. The callbacks ignore their context pointer and
// use the global g_fake instead.
struct FakeDevice {
  std::vector<Call> calls;
  // Return value per method number; a method without an entry answers 0, which the client takes as
  // success.
  std::map<uint32_t, int> results;
  // Number of upcoming opens to refuse. It counts down by itself, so a value of 1 fails one open
  // and lets the next succeed.
  int refuse_opens = 0;
  int close_result = 0;
  int opens = 0;
  int closes = 0;
  int last_handle = 0;
};

FakeDevice g_fake;

int fake_open(void *, int handle) {
  // Counted before the refusal check, so opens is the number of attempts: one refused and one
  // accepted open give 2.
  ++g_fake.opens;
  if (g_fake.refuse_opens > 0) {
    --g_fake.refuse_opens;
    return 1;
  }
  // Stored only for accepted opens, so last_handle is the handle that later invocations have to
  // carry.
  g_fake.last_handle = handle;
  return 0;
}

// Copies the argument words into a Call, adds the GPIO configuration word where there is one, and
// answers from g_fake.results. The copy is needed because the tests look at the arguments only
// after the call is over.
int fake_invoke(void *, int handle, selka_brix_word lead, uint32_t method, int nargs,
                const selka_brix_word *args) {
  Call c{handle, lead, method, std::vector<selka_brix_word>(args, args + nargs), 0};
  // For these three methods args[1] points to a copy of the configuration word made for the call,
  // so the value has to be fetched here. The nargs and null checks keep a malformed call from
  // being dereferenced.
  if ((method == TOUCH_METHOD_GPIO_CONFIG || method == TOUCH_METHOD_GPIO_SET ||
       method == TOUCH_METHOD_GPIO_GET) &&
      nargs >= 2 && args[1])
    c.pointee1 = *reinterpret_cast<const uint32_t *>(args[1]);
  g_fake.calls.push_back(c);
  auto it = g_fake.results.find(method);
  return it == g_fake.results.end() ? 0 : it->second;
}

int fake_close(void *, int) {
  ++g_fake.closes;
  return g_fake.close_result;
}

void register_fake() {
  selka_brix_device dev{nullptr, fake_open, fake_invoke, fake_close};
  // ASSERT_EQ returns from this helper only, not from its caller. SetUp runs this for each test
  // and TearDown does not unregister, so registering the same name again has to return 0 as well.
  ASSERT_EQ(0, selka_brix_register(TOUCH_DRIVER_NAME, &dev));
}

/* Virtual time at which the tick counter (without offset) reads exactly `ticks`. */
void advance_to_tick(uint64_t ticks) { host_clock_advance_to_ns((ticks * 1250 + 23) / 24); }

touch_platform g_record;

// Each test starts with the driver closed, an empty record, no captured log lines and a virtual
// clock with tick offset 0. Tests that need an open platform call open_platform() themselves; the
// others rely on the closed state.
class TouchClient : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_virtual(1);
    selka_host_set_tick_offset(0);
    register_fake();
    touch_platform_close(); /* whatever an earlier test left open */
    // Reset after the close above, so that a leftover handle closed there does not show up in
    // closes. For the same reason log capture starts below: closing an already closed driver logs
    // a line.
    g_fake = FakeDevice{};
    pym_host_capture_start();
    pym_host_capture_clear();
  }
  void TearDown() override {
    // A test may end with close_result still set. The client keeps its handle when a close is
    // refused, so without this reset the handle would leak into the next test.
    g_fake.close_result = 0;
    touch_platform_close();
    pym_host_capture_stop();
    selka_host_set_tick_offset(0);
    host_clock_set_virtual(0);
  }

  // Opens the platform and then drops the recorded calls and log lines, so a test sees only what
  // it causes itself. The open counter is not reset: it reads 1 after the first use. A successful
  // open also restarts the client's time base.
  void open_platform() {
    std::memset(&g_record, 0, sizeof g_record);
    g_record.versionMajor = 2;
    ASSERT_EQ(0u, touch_platform_open(2, 2, &g_record, sizeof g_record));
    g_fake.calls.clear();
    pym_host_capture_clear();
  }

  static std::vector<pym_host::LogLine> logs() { return pym_host::captured(); }
};

// Buffers whose addresses the table expects to see passed through unchanged.
uint8_t g_tx[8];
uint8_t g_rx[16];
uint32_t g_spi_config = 0x5A5A;
uint32_t g_level;
const char g_trace[] = "ORVA_BU21150_DRIVER_ISR: ENTER; ID : %d";

selka_brix_word W(uintptr_t v) { return static_cast<selka_brix_word>(v); }
// Turns an address into an argument word, so pointers can be compared with what the device
// received. W does the same for integers.
selka_brix_word P(const void *p) { return reinterpret_cast<selka_brix_word>(p); }

// One row per wrapper, shared by the success, failure and closed-driver tests. func and
// method_name are also the two variable parts of the expected error text.
struct WrapperCase {
  const char *func;
  const char *method_name;
  uint32_t method;
  selka_brix_word lead;
  std::function<uint32_t()> call;
  std::vector<selka_brix_word> args; /* for GPIO: args[1] is checked through pointee */
  uint32_t pointee1;
};

// Expected traffic for each wrapper. Method numbers are literals rather than header constants, so
// a changed constant shows up as a mismatch. The lead is 8 for the two wrappers with four
// arguments and 0 for the rest. A 0 in second place of a GPIO row is a filler that is not
// compared. A new wrapper needs a row here to be covered by the three table tests.
std::vector<WrapperCase> wrapper_cases() {
  return {
      {"touch_spi_open", "TOUCH_DRIVER_SPI_OPEN", 0x104, 0, [] { return touch_spi_open(&g_spi_config); },
       {P(&g_spi_config)}, 0},
      {"touch_spi_close", "TOUCH_DRIVER_SPI_CLOSE", 0x105, 0, [] { return touch_spi_close(7); }, {W(7)}, 0},
      {"touch_spi_xfer", "TOUCH_DRIVER_SPI_XFER", 0x106, 8, [] { return touch_spi_xfer(g_tx, 3, g_rx, 11); },
       {P(g_tx), W(3), P(g_rx), W(11)}, 0},
      {"touch_spi_suspend", "TOUCH_DRIVER_SPI_SUSPEND", 0x107, 0, [] { return touch_spi_suspend(); }, {}, 0},
      {"touch_gpio_config", "TOUCH_DRIVER_GPIO_CONFIG", 0x108, 0,
       [] { return touch_gpio_config(5, 0x0A010203); }, {W(5), 0}, 0x0A010203},
      {"touch_gpio_set", "TOUCH_DRIVER_GPIO_SET", 0x109, 0, [] { return touch_gpio_set(6, 0x11223344, 1); },
       {W(6), 0, W(1)}, 0x11223344},
      {"touch_gpio_get", "TOUCH_DRIVER_GPIO_GET", 0x10A, 0,
       [] { return touch_gpio_get(9, 0x01020304, &g_level); }, {W(9), 0, P(&g_level)}, 0x01020304},
      {"touch_irq_open", "TOUCH_DRIVER_IRQ_OPEN", 0x10B, 0, [] { return touch_irq_open(3, 2); }, {W(3), W(2)}, 0},
      {"touch_irq_close", "TOUCH_DRIVER_IRQ_CLOSE", 0x10C, 0, [] { return touch_irq_close(3); }, {W(3)}, 0},
      {"touch_irq_enable", "TOUCH_DRIVER_IRQ_ENABLE", 0x10D, 0, [] { return touch_irq_enable(4); }, {W(4)}, 0},
      {"touch_irq_disable", "TOUCH_DRIVER_IRQ_DISABLE", 0x10E, 0, [] { return touch_irq_disable(4); }, {W(4)}, 0},
      {"touch_ardo_open", "TOUCH_DRIVER_ARDO_OPEN", 0x110, 0, [] { return touch_ardo_open(1, 2); }, {W(1), W(2)}, 0},
      {"touch_ardo_close", "TOUCH_DRIVER_ARDO_CLOSE", 0x111, 0, [] { return touch_ardo_close(3); }, {W(3)}, 0},
      {"touch_ardo_set", "TOUCH_DRIVER_ARDO_SET", 0x112, 0, [] { return touch_ardo_set(4, 5); }, {W(4), W(5)}, 0},
      {"touch_skarn_tracer_register", "TOUCH_DRIVER_SKARN_TRACER_REGISTER", 0x113, 0,
       [] { return touch_skarn_tracer_register(); }, {}, 0},
      {"touch_skarn_tracer_unregister", "TOUCH_DRIVER_SKARN_TRACER_UNREGISTER", 0x114, 0,
       [] { return touch_skarn_tracer_unregister(); }, {}, 0},
      {"touch_skarn_send_data", "TOUCH_DRIVER_SKARN_TRACER_SEND_DATA", 0x115, 0,
       [] { return touch_skarn_send_data(g_trace, 42); }, {P(g_trace), W(42)}, 0},
      {"touch_timer_open", "TOUCH_DRIVER_TIMER_OPEN", 0x116, 0, [] { return touch_timer_open(); }, {}, 0},
      {"touch_timer_close", "TOUCH_DRIVER_TIMER_CLOSE", 0x117, 0, [] { return touch_timer_close(); }, {}, 0},
      {"touch_timer_start", "TOUCH_DRIVER_TIMER_START", 0x118, 0, [] { return touch_timer_start(0); }, {W(0)}, 0},
      {"touch_timer_stop", "TOUCH_DRIVER_TIMER_STOP", 0x119, 0, [] { return touch_timer_stop(1); }, {W(1)}, 0},
      {"touch_set_timeout", "TOUCH_DRIVER_SET_TIMEOUT", 0x11A, 0, [] { return touch_set_timeout(0, 333, 1); },
       {W(0), W(333), W(1)}, 0},
      {"touch_get_time", "TOUCH_DRIVER_GET_TIME", 0x11B, 0, [] { return touch_get_time(12); }, {W(12)}, 0},
      {"touch_get_timediff", "TOUCH_DRIVER_GET_TIMEDIFF", 0x11C, 8, [] { return touch_get_timediff(1, 2, 3, 4); },
       {W(1), W(2), W(3), W(4)}, 0},
      {"touch_ardo_open_uimage", "TOUCH_DRIVER_ARDO_OPEN_UIMAGE", 0x11E, 0,
       [] { return touch_ardo_open_uimage(); }, {}, 0},
      {"touch_vote_uimage_enter", "TOUCH_DRIVER_VOTE_UIMAGE_ENTER", 0x11F, 0,
       [] { return touch_vote_uimage_enter(); }, {}, 0},
      {"touch_vote_uimage_exit", "TOUCH_DRIVER_VOTE_UIMAGE_EXIT", 0x120, 0,
       [] { return touch_vote_uimage_exit(); }, {}, 0},
  };
}

// Covers exactly the three GPIO rows, 0x108 to 0x10A; they are the ones whose second argument is
// passed by address.
bool is_gpio(uint32_t m) { return m >= 0x108 && m <= 0x10A; }

TEST_F(TouchClient, EachWrapperInvokesItsMethodWithItsArguments) {
  open_platform();
  for (const auto &c : wrapper_cases()) {
    SCOPED_TRACE(c.func);
    g_fake.calls.clear();
    EXPECT_EQ(0u, c.call());
    // Has to be fatal, because calls[0] is read next. It also shows that a wrapper makes exactly
    // one invocation.
    ASSERT_EQ(1u, g_fake.calls.size());
    const Call &got = g_fake.calls[0];
    EXPECT_EQ(g_fake.last_handle, got.handle);
    EXPECT_EQ(c.lead, got.lead);
    EXPECT_EQ(c.method, got.method);
    // Checked before the loop, which indexes got.args by the length of the expected list.
    ASSERT_EQ(c.args.size(), got.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) {
      if (is_gpio(c.method) && i == 1) {
        EXPECT_NE(0u, got.args[1]); /* a pointer to a copy of the configuration word */
        EXPECT_EQ(c.pointee1, got.pointee1);
      } else {
        EXPECT_EQ(c.args[i], got.args[i]) << "argument " << i;
      }
    }
  }
  // Successful wrappers log nothing, checked once for the whole table.
  EXPECT_EQ(0u, logs().size());
}

TEST_F(TouchClient, NegativeTraceIdTravelsSignExtended) {
  open_platform();
  EXPECT_EQ(0u, touch_skarn_send_data(g_trace, -3));
  ASSERT_EQ(1u, g_fake.calls.size());
  EXPECT_EQ(-3, static_cast<int32_t>(static_cast<intptr_t>(g_fake.calls[0].args[1])));
}

TEST_F(TouchClient, FailingInvocationLogsAndReturnsFour) {
  open_platform();
  for (const auto &c : wrapper_cases()) {
    SCOPED_TRACE(c.func);
    // Any nonzero driver result will do: the wrapper does not hand 0x7F on but returns 4.
    g_fake.results[c.method] = 0x7F;
    pym_host_capture_clear();
    EXPECT_EQ(4u, c.call());
    // For the second row this gives "touch_spi_close() : Brix invoke of TOUCH_DRIVER_SPI_CLOSE
    // failed!".
    std::string expected = std::string(c.func) + "() : Brix invoke of " + c.method_name + " failed!";
    auto l = logs();
    ASSERT_EQ(1u, l.size());
    EXPECT_EQ(3, l[0].level);
    EXPECT_EQ(expected, l[0].text);
    g_fake.results.erase(c.method);
  }
}

TEST_F(TouchClient, WrappersWhileClosedFailWithoutReachingTheDriver) {
  // SetUp left the driver closed, and open_platform() is deliberately not called. The wrappers
  // must report the same code and text as for a failing driver.
  for (const auto &c : wrapper_cases()) {
    if (c.method == TOUCH_METHOD_ARDO_OPEN_UIMAGE) continue; /* opens the driver, below */
    SCOPED_TRACE(c.func);
    pym_host_capture_clear();
    EXPECT_EQ(4u, c.call());
    auto l = logs();
    ASSERT_EQ(1u, l.size());
    EXPECT_EQ(std::string(c.func) + "() : Brix invoke of " + c.method_name + " failed!", l[0].text);
  }
  // Zero attempts, not just zero successes: these wrappers do not try to open the driver on their
  // own.
  EXPECT_EQ(0, g_fake.opens);
  EXPECT_TRUE(g_fake.calls.empty());
  /* The wait passes the refusal through, unlogged. */
  pym_host_capture_clear();
  // Unlike the table wrappers, the wait does not turn a failure into 4; its caller gets the raw
  // registry error.
  EXPECT_EQ(SELKA_BRIX_ERROR, touch_irq_wait());
  EXPECT_EQ(0u, logs().size());
}

/* The framework opens the micro-image client before the platform is open; its votes must
 * reach the driver afterwards. */
TEST_F(TouchClient, TheMicroImageClientOpensTheDriverItself) {
  EXPECT_EQ(0u, touch_ardo_open_uimage());
  EXPECT_EQ(1, g_fake.opens);
  EXPECT_EQ(0u, touch_vote_uimage_enter());
  // Two calls after one open: the uimage open first obtains the handle and then invokes its own
  // method, and the vote reuses that handle.
  ASSERT_EQ(2u, g_fake.calls.size());
  EXPECT_EQ(TOUCH_METHOD_ARDO_OPEN_UIMAGE, g_fake.calls[0].method);
  EXPECT_EQ(TOUCH_METHOD_VOTE_UIMAGE_ENTER, g_fake.calls[1].method);
  EXPECT_EQ(0u, logs().size());

  /* A refused open is logged and tried again by the next open-capable call. */
  touch_platform_close();
  g_fake.calls.clear();
  // Refuses just the first attempt. That call must return 4 without invoking anything, and the
  // repeat must succeed, so a failed open may not be remembered as final.
  g_fake.refuse_opens = 1;
  pym_host_capture_clear();
  EXPECT_EQ(4u, touch_ardo_open_uimage());
  EXPECT_TRUE(g_fake.calls.empty());
  EXPECT_EQ(0u, touch_ardo_open_uimage());
}

TEST_F(TouchClient, IrqWaitPassesTheDriverResultThrough) {
  open_platform();
  // Mixes zero, positive and negative results to show that none is mapped to 4 and that the sign
  // survives.
  for (int r : {0, 1, 2, -1, 9}) {
    g_fake.results[TOUCH_METHOD_IRQ_WAIT] = r;
    g_fake.calls.clear();
    EXPECT_EQ(r, touch_irq_wait());
    ASSERT_EQ(1u, g_fake.calls.size());
    EXPECT_EQ(TOUCH_METHOD_IRQ_WAIT, g_fake.calls[0].method);
    EXPECT_TRUE(g_fake.calls[0].args.empty());
  }
  EXPECT_EQ(0u, logs().size());
}

TEST_F(TouchClient, VersionOpensTheDriverOnceAndReadsTheVersion) {
  uint32_t major = 0, minor = 0;
  EXPECT_EQ(0u, touch_platform_version(&major, &minor));
  // The second call must find the handle from the first one, hence one open but two recorded
  // calls.
  EXPECT_EQ(0u, touch_platform_version(&major, &minor));
  EXPECT_EQ(1, g_fake.opens);
  ASSERT_EQ(2u, g_fake.calls.size());
  for (const Call &c : g_fake.calls) {
    EXPECT_EQ(TOUCH_METHOD_PLATFORM_GET_VERSION, c.method);
    EXPECT_EQ(0u, c.lead);
    EXPECT_EQ(g_fake.last_handle, c.handle);
    EXPECT_EQ((std::vector<selka_brix_word>{P(&major), P(&minor)}), c.args);
  }

  g_fake.results[TOUCH_METHOD_PLATFORM_GET_VERSION] = 3;
  pym_host_capture_clear();
  EXPECT_EQ(4u, touch_platform_version(&major, &minor));
  auto l = logs();
  ASSERT_EQ(1u, l.size());
  EXPECT_EQ(3, l[0].level);
  // The logged name is touch_platform_get_version, not the name of the function called, and the
  // text is matched exactly.
  EXPECT_EQ("touch_platform_get_version() : Brix invoke of PLATFORM_GET_VERSION method failed!", l[0].text);
}

TEST_F(TouchClient, PlatformOpenPassesFourWordsWithLeadingEight) {
  std::memset(&g_record, 0, sizeof g_record);
  EXPECT_EQ(0u, touch_platform_open(2, 2, &g_record, 548));
  ASSERT_EQ(1u, g_fake.calls.size());
  EXPECT_EQ(8u, g_fake.calls[0].lead);
  EXPECT_EQ(TOUCH_METHOD_PLATFORM_OPEN, g_fake.calls[0].method);
  EXPECT_EQ((std::vector<selka_brix_word>{2, 2, P(&g_record), 548}), g_fake.calls[0].args);
  EXPECT_GT(g_fake.last_handle, 0);

  // A negative driver result is reported as 4 too, just like a positive one.
  g_fake.results[TOUCH_METHOD_PLATFORM_OPEN] = -5;
  pym_host_capture_clear();
  EXPECT_EQ(4u, touch_platform_open(2, 2, &g_record, 548));
  EXPECT_EQ(1, g_fake.opens); /* the open handle was reused */
  auto l = logs();
  ASSERT_EQ(1u, l.size());
  EXPECT_EQ("touch_platform_open() : Brix invoke of PLATFORM_OPEN method failed!", l[0].text);
  EXPECT_EQ(3, l[0].level);
}

TEST_F(TouchClient, FailedOpenIsRetriedByTheNextCall) {
  g_fake.refuse_opens = 1;
  EXPECT_EQ(4u, touch_platform_open(2, 2, &g_record, 548));
  auto l = logs();
  // A single line: when the handle cannot be obtained, the PLATFORM_OPEN failure is not logged on
  // top.
  ASSERT_EQ(1u, l.size());
  EXPECT_EQ(3, l[0].level);
  EXPECT_EQ("selka_brix_open() : Cannot obtain touch driver's Brix handle!", l[0].text);
  EXPECT_TRUE(g_fake.calls.empty());

  /* Still closed: a plain wrapper does not reach the driver, a close has nothing to close. */
  EXPECT_EQ(4u, touch_spi_suspend());
  EXPECT_TRUE(g_fake.calls.empty());

  EXPECT_EQ(0u, touch_platform_open(2, 2, &g_record, 548));
  // One refused and one accepted attempt. The touch_spi_suspend() in between added none.
  EXPECT_EQ(2, g_fake.opens);
  ASSERT_EQ(1u, g_fake.calls.size());
  EXPECT_EQ(TOUCH_METHOD_PLATFORM_OPEN, g_fake.calls[0].method);
  EXPECT_EQ(0u, touch_spi_suspend());
}

TEST_F(TouchClient, MissingDeviceIsRetriedOnceItIsThere) {
  // With the name gone, the open fails in the registry before fake_open runs. That is why opens is
  // 1 at the end and not 2.
  ASSERT_EQ(0, selka_brix_unregister(TOUCH_DRIVER_NAME));
  uint32_t major, minor;
  EXPECT_EQ(4u, touch_platform_version(&major, &minor));
  EXPECT_EQ(1u, pym_host_capture_count_exact("selka_brix_open() : Cannot obtain touch driver's Brix handle!"));
  register_fake();
  EXPECT_EQ(0u, touch_platform_version(&major, &minor));
  EXPECT_EQ(1, g_fake.opens);
}

TEST_F(TouchClient, CloseTwiceAndFailedClose) {
  open_platform();
  EXPECT_EQ(0u, touch_platform_close());
  EXPECT_EQ(1, g_fake.closes);
  EXPECT_EQ(0u, logs().size());

  // Closing twice still returns 0 but logs at level 2, and the device's close callback is not
  // reached again.
  EXPECT_EQ(0u, touch_platform_close());
  EXPECT_EQ(1, g_fake.closes);
  auto l = logs();
  ASSERT_EQ(1u, l.size());
  EXPECT_EQ(2, l[0].level);
  EXPECT_EQ("touch_platform_close() : Brix driver already closed!", l[0].text);

  /* A refused close keeps the handle: the driver stays reachable and the next close works. */
  open_platform();
  int handle = g_fake.last_handle;
  g_fake.close_result = 6;
  EXPECT_EQ(4u, touch_platform_close());
  l = logs();
  ASSERT_EQ(1u, l.size());
  EXPECT_EQ(3, l[0].level);
  EXPECT_EQ("touch_platform_close() : Brix driver close failed!", l[0].text);
  g_fake.calls.clear();
  EXPECT_EQ(0u, touch_spi_suspend());
  ASSERT_EQ(1u, g_fake.calls.size());
  // The same handle as before the refused close, so the client neither dropped it nor opened a new
  // one.
  EXPECT_EQ(handle, g_fake.calls[0].handle);
  g_fake.close_result = 0;
  EXPECT_EQ(0u, touch_platform_close());
  // Only now is the handle gone, and a plain wrapper fails again.
  EXPECT_EQ(4u, touch_spi_suspend());
}

TEST_F(TouchClient, ReopenAfterCloseGetsANewHandle) {
  open_platform();
  int first = g_fake.last_handle;
  ASSERT_EQ(0u, touch_platform_close());
  // The fake never writes to these; only their addresses matter here.
  uint32_t major, minor;
  EXPECT_EQ(0u, touch_platform_version(&major, &minor));
  EXPECT_EQ(2, g_fake.opens);
  EXPECT_NE(first, g_fake.last_handle);
  EXPECT_EQ(g_fake.last_handle, g_fake.calls.back().handle);
}

// ---- time base ----

TEST_F(TouchClient, TenTicksAddNothingButNinetySixFurtherAddFive) {
  open_platform();
  // The virtual clock stands still between calls, so this reading equals the base taken by the
  // open just before.
  uint64_t t0 = touch_get_timetick();
  EXPECT_EQ(0u, touch_get_time_since_init_us());
  // advance_to_tick rounds the nanoseconds up, since a tick is 1250/24 ns, about 52.08. For tick 1
  // it gives 53 ns; rounding down to 52 would still be inside tick 0.
  advance_to_tick(t0 + 10);
  EXPECT_EQ(t0 + 10, touch_get_timetick());
  EXPECT_EQ(0u, touch_get_time_since_init_us());
  advance_to_tick(t0 + 106);
  // 96 ticks are 5 us, so 106 ticks give 530 / 96 = 5.52, cut to 5. The 10 ticks read earlier are
  // not lost; they stay in the remainder.
  EXPECT_EQ(5u, touch_get_time_since_init_us());
  advance_to_tick(t0 + 106 + 192000);
  EXPECT_EQ(10005u, touch_get_time_since_init_us());
}

TEST_F(TouchClient, SubMicrosecondRemaindersAddUp) {
  /* Call after call the count keeps pace with the ticks: never more than a microsecond
   * behind the exact value, and exact on every multiple of 96 ticks. */
  open_platform();
  uint64_t t0 = touch_get_timetick();
  struct Step {
    uint64_t ticks_per_call;
    int calls;
  };
  // Steps that are each shorter than a microsecond would add nothing if every call were cut on its
  // own: 19 ticks are 95/96 us. Yet 288 such calls must total 285 us, and 1000 calls of 7 ticks
  // 364 us.
  for (Step s : {Step{1, 96}, Step{10, 96}, Step{19, 96 * 3}, Step{7, 1000}}) {
    SCOPED_TRACE(s.ticks_per_call);
    // Restarts the count for each step size; t0 has to be read again to match the new base.
    ASSERT_EQ(0u, touch_platform_open(2, 2, &g_record, 548));
    t0 = touch_get_timetick();
    uint64_t us = 0;
    for (int i = 1; i <= s.calls; ++i) {
      advance_to_tick(t0 + s.ticks_per_call * i);
      us = touch_get_time_since_init_us();
      ASSERT_EQ(s.ticks_per_call * i * 5 / 96, us) << "call " << i;
    }
  }
}

TEST_F(TouchClient, HugeTickDifferenceTakesTheOverflowPath) {
  open_platform();
  const uint64_t d = 1ull << 62;
  // Moves the counter by 2^62 after the open, so the difference to the base is exactly d. Here d x
  // 5 wraps around to d itself, so the expected value divides first: (d / 96) x 5. That drops the
  // 64 ticks left over, about 3 us.
  selka_host_set_tick_offset(d);
  EXPECT_EQ((d / 96) * 5, touch_get_time_since_init_us());
}

TEST_F(TouchClient, TickDifferenceConversionAtTheOverflowBoundary) {
  // UINT64_MAX is divisible by 5, so edge x 5 hits it exactly. One tick more makes the product
  // wrap to 4, and from there on the expected values divide before multiplying.
  const uint64_t edge = UINT64_MAX / 5;
  struct Case {
    uint64_t d;
    uint64_t us;
  };
  const Case cases[] = {
      {0, 0},
      {10, 0},
      {96, 5},
      {192000, 10000},
      {edge, edge * 5 / 96},         /* d x 5 is exactly UINT64_MAX: no wrap */
      {edge + 1, ((edge + 1) / 96) * 5}, /* the first difference that would wrap */
      {1ull << 62, ((1ull << 62) / 96) * 5},
      {1ull << 63, ((1ull << 63) / 96) * 5}, /* wraps to itself, not below it */
      {UINT64_MAX, (UINT64_MAX / 96) * 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(c.us, touch_get_timediff_us(0, c.d));
    // For the largest d, 1000 + d wraps to 999. Unsigned subtraction still yields d, so an end
    // value below the start value is a valid input.
    EXPECT_EQ(c.us, touch_get_timediff_us(1000, 1000 + c.d));
  }
}

TEST_F(TouchClient, ReopenRestartsTheCountAtZero) {
  open_platform();
  uint64_t t0 = touch_get_timetick();
  advance_to_tick(t0 + 96 * 100 + 50);
  EXPECT_EQ(502u, touch_get_time_since_init_us()); /* 9,650 x 5 / 96 */
  ASSERT_EQ(0u, touch_platform_open(2, 2, &g_record, 548));
  EXPECT_EQ(0u, touch_get_time_since_init_us());
  uint64_t t1 = touch_get_timetick();
  /* The carried remainder restarted too: 96 ticks from here are exactly 5 us. */
  advance_to_tick(t1 + 95);
  // 95 x 5 / 96 is 4.95, cut to 4. A remainder of 58/96 us left from the 9,650 ticks above would
  // push this to 5.
  EXPECT_EQ(4u, touch_get_time_since_init_us());
  advance_to_tick(t1 + 96);
  EXPECT_EQ(5u, touch_get_time_since_init_us());
}

TEST_F(TouchClient, FailedPlatformOpenKeepsTheTimeBase) {
  open_platform();
  uint64_t t0 = touch_get_timetick();
  advance_to_tick(t0 + 960);
  EXPECT_EQ(50u, touch_get_time_since_init_us());
  // The driver refuses the second open, so the base must stay where the first one put it. If it
  // had moved, the reading at 1920 ticks would be 50 instead of 100.
  g_fake.results[TOUCH_METHOD_PLATFORM_OPEN] = 1;
  EXPECT_EQ(4u, touch_platform_open(2, 2, &g_record, 548));
  advance_to_tick(t0 + 1920);
  EXPECT_EQ(100u, touch_get_time_since_init_us());
}

TEST_F(TouchClient, TimeBaseGoesOnAfterClose) {
  open_platform();
  uint64_t t0 = touch_get_timetick();
  // Time reading needs no driver: closing neither stops nor resets the count, and 192 ticks still
  // give 10 us.
  ASSERT_EQ(0u, touch_platform_close());
  advance_to_tick(t0 + 192);
  EXPECT_EQ(10u, touch_get_time_since_init_us());
}

// ---- wall-clock text ----

TEST_F(TouchClient, EpochTimeFormatsAsUtc) {
  struct Case {
    uint32_t seconds;
    const char *text;
  };
  // The limits of the unsigned range, the last second of a day and a leap day in a century year.
  // The largest value must count as unsigned; read as a signed 32-bit -1 it would land in 1969.
  const Case cases[] = {
      {0, "1970-01-01 00:00:00 (UTC)"},
      {86399, "1970-01-01 23:59:59 (UTC)"},
      {951782400, "2000-02-29 00:00:00 (UTC)"},
      {0xFFFFFFFFu, "2106-02-07 06:28:15 (UTC)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    pym_host_capture_clear();
    char buf[64];
    // Filled with a visible character so that a missing terminator would make the string
    // comparison fail.
    std::memset(buf, 'x', sizeof buf);
    uint32_t len = 0;
    EXPECT_EQ(0u, touch_convert_epoch_time(buf, sizeof buf, &len, c.seconds));
    EXPECT_STREQ(c.text, buf);
    // The length leaves out the terminator.
    EXPECT_EQ(25u, len);
    auto l = logs();
    ASSERT_EQ(2u, l.size());
    EXPECT_EQ(2, l[0].level);
    EXPECT_EQ("[TouchWrapper] Calling strftime() and gmtime() from UserPD", l[0].text);
    EXPECT_EQ(2, l[1].level);
    EXPECT_EQ(std::string("touch_convert_epoch_time: ") + c.text, l[1].text);
  }
}

TEST_F(TouchClient, EpochTimeRefusesNullPointersAndTooSmallBuffers) {
  char buf[26];
  uint32_t len = 99;
  EXPECT_EQ(4u, touch_convert_epoch_time(nullptr, sizeof buf, &len, 0));
  EXPECT_EQ(4u, touch_convert_epoch_time(buf, sizeof buf, nullptr, 0));
  EXPECT_EQ(2u, pym_host_capture_count_exact("[TouchWrapper] NULL pointer received"));
  // The first call had a valid length pointer but a null buffer. The 99 shows that the length is
  // left alone when a pointer is refused.
  EXPECT_EQ(99u, len);

  /* 25 characters need 26 bytes: with 25 nothing is produced. */
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(4u, touch_convert_epoch_time(buf, 25, &len, 0));
  // A buffer that is too small is handled differently from a null pointer: the length is set to 0
  // and the buffer to an empty string.
  EXPECT_EQ(0u, len);
  EXPECT_EQ('\0', buf[0]);
  EXPECT_EQ(0u, pym_host_capture_count_containing("touch_convert_epoch_time:"));
  EXPECT_EQ(4u, touch_convert_epoch_time(buf, 0, &len, 0));
  EXPECT_EQ(0u, touch_convert_epoch_time(buf, 26, &len, 0));
  EXPECT_EQ(25u, len);
}

// ---- the registry under the client ----

TEST(BrixRegistry, OpenByNameInvokeAndClose) {
  // Reached through the device's context pointer, because lambdas used as plain function pointers
  // cannot capture anything. It lives on the stack, so both handles are closed and the name is
  // unregistered before the test ends.
  struct Rec {
    int opened = 0, closed = 0;
    std::vector<uint32_t> methods;
  } rec;
  selka_brix_device dev{&rec,
                        [](void *c, int) {
                          ++static_cast<Rec *>(c)->opened;
                          return 0;
                        },
                        [](void *c, int, selka_brix_word, uint32_t m, int, const selka_brix_word *) {
                          static_cast<Rec *>(c)->methods.push_back(m);
                          // Returns the low four bits of the method, so each answer can be traced
                          // to its call: 0x103 gives 3.
                          return static_cast<int>(m & 0xF);
                        },
                        [](void *c, int) {
                          ++static_cast<Rec *>(c)->closed;
                          return 0;
                        }};
  ASSERT_EQ(0, selka_brix_register("REG_TEST", &dev));
  // The arguments are lead, handle and method, then the argument words; the digit in the function
  // name is the total count. An open is method 2 on handle 4 with the device name. The three
  // failing calls vary one thing each: unknown name, wrong method, no name.
  EXPECT_EQ(SELKA_BRIX_ERROR, selka_brix_qhi4(0, 4, 2, P("NO_SUCH_DEVICE")));
  EXPECT_EQ(SELKA_BRIX_ERROR, selka_brix_qhi4(0, 4, 3, P("REG_TEST")));
  EXPECT_EQ(SELKA_BRIX_ERROR, selka_brix_qhi3(0, 4, 2));
  int h1 = selka_brix_qhi4(0, 4, 2, P("REG_TEST"));
  // The same name may be opened twice, and each open gets its own handle.
  int h2 = selka_brix_qhi4(0, 4, 2, P("REG_TEST"));
  EXPECT_GT(h1, 0);
  EXPECT_GT(h2, 0);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(3, selka_brix_qhi7(8, h1, 0x103, 1, 2, 3, 4));
  EXPECT_EQ(SELKA_BRIX_ERROR, selka_brix_qhi3(0, -1, 0x103));
  EXPECT_EQ(0, selka_brix_close(h1));
  // A closed handle is refused for a second close and for invocations. Neither reaches the device,
  // as the final counters and method list confirm.
  EXPECT_EQ(SELKA_BRIX_ERROR, selka_brix_close(h1));
  EXPECT_EQ(SELKA_BRIX_ERROR, selka_brix_qhi3(0, h1, 0x101));
  /* Unregistering stops new opens; an open handle keeps its device. */
  EXPECT_EQ(0, selka_brix_unregister("REG_TEST"));
  EXPECT_EQ(SELKA_BRIX_ERROR, selka_brix_qhi4(0, 4, 2, P("REG_TEST")));
  EXPECT_EQ(2, selka_brix_qhi3(0, h2, 0x102));
  EXPECT_EQ(0, selka_brix_close(h2));
  EXPECT_EQ(2, rec.opened);
  EXPECT_EQ(2, rec.closed);
  EXPECT_EQ((std::vector<uint32_t>{0x103, 0x102}), rec.methods);
}

}  // namespace
