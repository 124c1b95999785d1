/* Host side of the "TOUCH_DRIVER" stand-in: how a simulated controller plugs in behind it,
 * and what tests can observe and inject. The device methods themselves are reached through
 * driver invocation by name, as on the device. */
#ifndef TOUCH_DRIVER_HOST_H
#define TOUCH_DRIVER_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device behind SPI. xfer carries one transaction exactly as the SPI transfer method
 * receives it: txLen bytes from tx; when rx is non-null, rxLen bytes are clocked into rx, the
 * first ones during the sent bytes. Returns 0, or non-zero for a bus failure. It may be called
 * from several threads; the target serialises itself. */
typedef struct touch_spi_target {
  void *ctx;
  int (*xfer)(void *ctx, const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen);
} touch_spi_target;

/* Install (or, with null, remove) the SPI target. */
void touch_driver_host_set_spi_target(const touch_spi_target *target);

/* The controller's interrupt line: one call per interrupt (edge). Counted while nobody waits,
 * delivered only while the line is open (interrupt open method called, not yet closed). */
void touch_driver_host_raise_irq(void);

/* GPIO levels seen by the GPIO get method (default 0). */
void touch_driver_host_set_gpio_level(uint32_t pin, uint32_t level);

/* Register the device under "TOUCH_DRIVER" (idempotent; done on first use as well). */
void touch_driver_host_register(void);

/* Forget all recorded calls, injected failures and state; the device is closed afterwards
 * (blocked interrupt waits return 1). The SPI target stays installed. */
void touch_driver_host_reset(void);

/* Every driver method number (0x101..0x120) can be made to fail: the next n invocations of
 * it return the given non-zero result (for the interrupt wait: that raw result). */
void touch_driver_host_fail_method(uint32_t method, int n, int result);
/* Make driver open by name fail (returns 0, no handle) the next n times. */
void touch_driver_host_fail_open(int n);

/* Recorded trace points (format with the id filled in) and micro-image votes. */
size_t touch_driver_host_trace_count(void);
int touch_driver_host_trace(size_t i, char *buf, size_t size); /* 0, or -1 when none */
size_t touch_driver_host_vote_count(void);
int touch_driver_host_vote(size_t i); /* 1 enter, 0 exit, -1 when none */
/* Number of times method m was invoked (successfully or not). */
size_t touch_driver_host_invocations(uint32_t method);

/* ---- more controls and observations ----
 * How the device behaves: timer 0 exists between the timer open and close methods and is
 * one-shot: a start (of an enabled timer) arms it for its period on the host clock, and an
 * interrupt wait returns 2 once the period has passed, unless a stop, a restart or a
 * disabling timeout came first; interrupts already pending are returned before it. Closing
 * the last handle closes the line and the timer. Trace texts are recorded, not formatted:
 * their one %d / %ld takes the id, "%%" becomes "%", anything else stays as sent. At most
 * 65,536 trace points and votes are kept (the oldest go first). */

/* Version reported by the version method. */
#define TOUCH_DRIVER_HOST_VERSION_MAJOR 1u
#define TOUCH_DRIVER_HOST_VERSION_MINOR 0u

/* Deliver a raw result (for example -1, an error) to the interrupt wait that is blocked now,
 * or to the next one; dropped while the device is not open. Queued behind earlier
 * interrupts. */
void touch_driver_host_inject_irq_result(int result);
/* Interrupts raised and not yet taken by a wait. */
size_t touch_driver_host_pending_irqs(void);
/* Threads blocked in the interrupt wait on what they saw of the current state and (while
 * timer 0 runs) of the current time: nothing will make them return until something changes. */
size_t touch_driver_host_irq_waiters(void);
/* Blocks until at least n threads are so blocked: 0, or -1 when that has not happened
 * within real_ms milliseconds of real time (a safety net for tests; it does not sleep). */
int touch_driver_host_wait_irq_waiters(size_t n, uint32_t real_ms);
/* 1 while the interrupt line is open. */
int touch_driver_host_irq_line_open(void);

/* Timer state: 0 and the fields, or -1 when the timers are not open or there is no such
 * timer (only timer 0 exists). running is 1 from a start until a stop, a disabling timeout
 * or the expiry being reported to an interrupt wait. */
int touch_driver_host_timer_state(uint32_t timer, uint32_t *period_ms, int *enabled, int *running);

/* Last configuration word given to the GPIO config method for a pin: 0, or -1 when none. */
int touch_driver_host_gpio_config(uint32_t pin, uint32_t *config);
/* The two leading words and a copy of the record of the last platform open method since the
 * device was opened: 0, or -1 when there was none. size bytes at most are copied. */
int touch_driver_host_platform_record(uint32_t *a0, uint32_t *a1, void *record, size_t size);

/* Make driver close fail the next n times (the handle stays open). */
void touch_driver_host_fail_close(int n);
/* Forget the recorded trace points and votes only. */
void touch_driver_host_clear_records(void);

#ifdef __cplusplus
}
#endif

#endif /* TOUCH_DRIVER_HOST_H */
