/* BU21150 chip driver: SPI register access, the interrupt and frame-reader threads, the
 * three-slot frame ring and the interrupt watchdog on timer 0. Results are 0 or negative
 * (BU21150_RESULT_*); an SPI access passes the platform driver's status on. */
#ifndef BU21150_DRIVER_H
#define BU21150_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define BU21150_RESULT_OK 0
#define BU21150_RESULT_FAIL (-1)        /* no driver state, a bad request, already open, platform open failed */
#define BU21150_RESULT_NO_RESOURCE (-2) /* a resource could not be created, or the frame size is not supported */
#define BU21150_RESULT_SUSPENDED (-3)   /* the fetch was ended by a suspend or close; also a reset value above 1 */
#define BU21150_RESULT_FAULT (-4)       /* the frame read failed; also a release at open count 0 */
#define BU21150_RESULT_TIMEOUT (-6)     /* the interrupt watchdog expired */

#define BU21150_SPI_BUF_SIZE 4096u
#define BU21150_SPI_HEADER_SIZE 3u
/* Payload bytes that fit behind the command header in the staging buffer. */
#define BU21150_SPI_MAX_PAYLOAD (BU21150_SPI_BUF_SIZE - BU21150_SPI_HEADER_SIZE)
#define BU21150_SPI_CMD_READ 0x03u
#define BU21150_SPI_CMD_WRITE 0x02u

#define BU21150_RING_SLOTS 3u
#define BU21150_SLOT_SIZE 2048u
#define BU21150_FRAME_ADDR 0x400u
#define BU21150_PROBE_ADDR 0x010u

#define BU21150_WATCHDOG_STEADY_MS 333u
#define BU21150_WATCHDOG_LONG_MS 2000u

/* Thread parameters. */
#define BU21150_SPI_THREAD_NAME "SPI_TOUCH"
#define BU21150_SPI_THREAD_PRIORITY 50u
#define BU21150_SPI_THREAD_STACK 3096u
#define BU21150_IRQ_THREAD_NAME "IRQ_TOUCH"
#define BU21150_IRQ_THREAD_PRIORITY 49u
#define BU21150_IRQ_THREAD_STACK 4096u

/* Register request: buffer in host word order; only the low 16 bits of address and length
 * are used. */
typedef struct bu21150_spi_req {
  uint32_t address;
  uint8_t *buffer;
  uint32_t length;
  uint32_t scan_mode;
} bu21150_spi_req;

/* Frame fetch: destination and its capacity in; size, status, timestamp out. At most
 * capacity bytes are copied; size tells how many were. */
typedef struct bu21150_frame_req {
  uint8_t *destination;
  uint32_t capacity;
  uint32_t size;
  int32_t status;
  uint64_t timestamp;
} bu21150_frame_req;

/* Watchdog request: interval in microseconds (a period in mode 2); mode 0 steady,
 * 1 start-up, 2 explicit. */
typedef struct bu21150_timeout_req {
  uint32_t enable;
  uint32_t interval;
  uint32_t mode;
} bu21150_timeout_req;

int32_t bu21150_open(uint32_t frameSize);
int32_t bu21150_init(void);
int32_t bu21150_release(void);
int32_t bu21150_close(void);
int32_t bu21150_get_frame(bu21150_frame_req *req);
int32_t bu21150_set_timeout(const bu21150_timeout_req *req);
int32_t bu21150_set_scan_mode(uint16_t mode);
int32_t bu21150_force_unblock(void);
int32_t bu21150_force_unblock_release(void);
int32_t bu21150_suspend(void);
int32_t bu21150_resume(void);
int32_t bu21150_irq_enable(void);
int32_t bu21150_irq_disable(void);
int32_t bu21150_update_frame_size(uint32_t size);
int32_t bu21150_reset_buffer_index(void);
int32_t bu21150_irq_state(uint32_t *level);
int32_t bu21150_reset(uint32_t value);

int32_t bu21150_spi_read(bu21150_spi_req *req);
int32_t bu21150_spi_write(bu21150_spi_req *req);

#ifdef __cplusplus
}
#endif

#endif /* BU21150_DRIVER_H */
