// Built only while the touch platform driver client is not part of the build: trace points
// of the remote methods are dropped.
#include "rpc_trace.h"

extern "C" uint32_t touch_skarn_send_data(const char *, int32_t) { return 0; }
