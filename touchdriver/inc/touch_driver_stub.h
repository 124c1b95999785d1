/* Client of the touch platform driver "TOUCH_DRIVER": one wrapper per driver method, a
 * microsecond time base on the hardware tick counter, and a wall-clock formatter.
 * Wrappers return 0, or 4 when the driver refused (logged); touch_irq_wait passes the
 * driver's result through. */
#ifndef TOUCH_DRIVER_STUB_H
#define TOUCH_DRIVER_STUB_H

#include <stdint.h>

#include "touch_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TOUCH_DRIVER_NAME "TOUCH_DRIVER"
#define TOUCH_STATUS_OK 0u
/* Stands for each nonzero driver result; the driver's own code is not handed on. */
#define TOUCH_STATUS_FAIL 4u

/* Driver method numbers. */
#define TOUCH_METHOD_PLATFORM_GET_VERSION 0x101u
#define TOUCH_METHOD_PLATFORM_OPEN 0x102u
/* The numbers skip 0x103 and 0x11D, so take each from its definition and do not count on from the
   one before. */
#define TOUCH_METHOD_SPI_OPEN 0x104u
#define TOUCH_METHOD_SPI_CLOSE 0x105u
#define TOUCH_METHOD_SPI_XFER 0x106u
#define TOUCH_METHOD_SPI_SUSPEND 0x107u
#define TOUCH_METHOD_GPIO_CONFIG 0x108u
#define TOUCH_METHOD_GPIO_SET 0x109u
#define TOUCH_METHOD_GPIO_GET 0x10Au
#define TOUCH_METHOD_IRQ_OPEN 0x10Bu
#define TOUCH_METHOD_IRQ_CLOSE 0x10Cu
#define TOUCH_METHOD_IRQ_ENABLE 0x10Du
#define TOUCH_METHOD_IRQ_DISABLE 0x10Eu
#define TOUCH_METHOD_IRQ_WAIT 0x10Fu
#define TOUCH_METHOD_ARDO_OPEN 0x110u
#define TOUCH_METHOD_ARDO_CLOSE 0x111u
#define TOUCH_METHOD_ARDO_SET 0x112u
#define TOUCH_METHOD_SKARN_TRACER_REGISTER 0x113u
#define TOUCH_METHOD_SKARN_TRACER_UNREGISTER 0x114u
#define TOUCH_METHOD_SKARN_TRACER_SEND_DATA 0x115u
#define TOUCH_METHOD_TIMER_OPEN 0x116u
#define TOUCH_METHOD_TIMER_CLOSE 0x117u
#define TOUCH_METHOD_TIMER_START 0x118u
#define TOUCH_METHOD_TIMER_STOP 0x119u
#define TOUCH_METHOD_SET_TIMEOUT 0x11Au
#define TOUCH_METHOD_GET_TIME 0x11Bu
#define TOUCH_METHOD_GET_TIMEDIFF 0x11Cu
#define TOUCH_METHOD_ARDO_OPEN_UIMAGE 0x11Eu
#define TOUCH_METHOD_VOTE_UIMAGE_ENTER 0x11Fu
#define TOUCH_METHOD_VOTE_UIMAGE_EXIT 0x120u

/* Results of touch_irq_wait. */
#define TOUCH_IRQ_WAIT_INTERRUPT 0
/* These share no meaning with the status values above: 1 and 2 are ordinary outcomes of a wait. */
#define TOUCH_IRQ_WAIT_CLOSED 1
#define TOUCH_IRQ_WAIT_TIMEOUT 2
#define TOUCH_IRQ_WAIT_ERROR (-1)

/* Open the driver when closed, then the method. */
uint32_t touch_platform_version(uint32_t *major, uint32_t *minor);
/* Success also restarts the time base behind touch_get_time_since_init_us. */
uint32_t touch_platform_open(uint32_t a0, uint32_t a1, touch_platform *record, uint32_t size);
/* Does not open a closed driver: it returns 0 at once in that case. */
uint32_t touch_platform_close(void);

/* This wrapper and those below, except touch_ardo_open_uimage, use the handle as it stands, -1
   when closed. Call touch_platform_version or touch_platform_open first. */
uint32_t touch_spi_open(uint32_t *spiConfig);
uint32_t touch_spi_close(uint32_t a0);
uint32_t touch_spi_xfer(uint8_t *tx, uint32_t txLength, uint8_t *rx, uint32_t rxLength);
uint32_t touch_spi_suspend(void);

uint32_t touch_gpio_config(uint32_t pin, uint32_t config);
/* config is given by value; the driver gets the address of a private copy, so the caller's word
   cannot change. */
uint32_t touch_gpio_set(uint32_t pin, uint32_t config, uint32_t value);
/* The level comes back through the pointer; the return value is only the status. */
uint32_t touch_gpio_get(uint32_t pin, uint32_t config, uint32_t *level);

uint32_t touch_irq_open(uint32_t pin, uint32_t trigger);
uint32_t touch_irq_close(uint32_t pin);
uint32_t touch_irq_enable(uint32_t a0);
uint32_t touch_irq_disable(uint32_t a0);
/* Signed, unlike the other wrappers, because the error result is -1. */
int32_t touch_irq_wait(void);

uint32_t touch_ardo_open(uint32_t a0, uint32_t a1);
uint32_t touch_ardo_close(uint32_t a0);
uint32_t touch_ardo_set(uint32_t a0, uint32_t a1);

uint32_t touch_skarn_tracer_register(void);
uint32_t touch_skarn_tracer_unregister(void);
uint32_t touch_skarn_send_data(const char *format, int32_t id);

uint32_t touch_timer_open(void);
uint32_t touch_timer_close(void);
uint32_t touch_timer_start(uint32_t timer);
uint32_t touch_timer_stop(uint32_t timer);
uint32_t touch_set_timeout(uint32_t timer, uint32_t milliseconds, uint32_t enable);
/* Returns a status and not a time; the microsecond functions below are the ones that return a
   time. */
uint32_t touch_get_time(uint32_t a0);
uint32_t touch_get_timediff(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);

/* Opens the driver when it is closed, so it may be the first call made. */
uint32_t touch_ardo_open_uimage(void);
uint32_t touch_vote_uimage_enter(void);
uint32_t touch_vote_uimage_exit(void);

/* Microseconds since the last successful touch_platform_open. */
uint64_t touch_get_time_since_init_us(void);
/* Raw hardware ticks, meant as start and end of touch_get_timediff_us. */
uint64_t touch_get_timetick(void);
/* Takes ticks and returns whole microseconds: a difference of 1920 ticks gives 100. start must not
   be later than end, since the subtraction is unsigned. */
uint64_t touch_get_timediff_us(uint64_t start, uint64_t end);
/* Seconds since 1970 as "YYYY-MM-DD hh:mm:ss (UTC)"; 0, or 4. */
uint32_t touch_convert_epoch_time(char *buffer, uint32_t bufferSize, uint32_t *length, uint32_t seconds);

#ifdef __cplusplus
}
#endif

#endif /* TOUCH_DRIVER_STUB_H */
