/* The one service of the touch platform driver client that the remote methods use: a
 * hardware trace point. */
#ifndef RPC_TRACE_H
#define RPC_TRACE_H

#if __has_include("touch_driver_stub.h")
#include "touch_driver_stub.h"
#else
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t touch_skarn_send_data(const char *format, int32_t id);

#ifdef __cplusplus
}
#endif
#endif

#endif /* RPC_TRACE_H */
