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

/* Forget all recorded calls, injected failures and state; the device is closed afterwards. */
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

#ifdef __cplusplus
}
#endif

#endif /* TOUCH_DRIVER_HOST_H */
