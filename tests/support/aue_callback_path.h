// For tests of the advanced use case engine: a host made ready for it (model-buffer service
// and table empty, the touch driver stand-in open as the chip driver would have opened it,
// so trace points are recorded), and the framework's part of the frame-data callback path:
// a framework record with the callback locks, the geometry, a delta frame and the
// touch-to-wake buffers, so frames reach the engine through OrvaThread_ExecuteCallback.
#ifndef TESTS_SUPPORT_AUE_CALLBACK_PATH_H
#define TESTS_SUPPORT_AUE_CALLBACK_PATH_H

#include <cstdint>
#include <cstdlib>

#include "MMOSAL.h"
#include "aueInf.h"
#include "calyx_shmem.h"
#include "orva_handle.h"
#include "touch_driver_host.h"
#include "touch_driver_stub.h"

namespace ts_test {

inline void ResetAueHost() {
  calyx_shmem_reset();
  aue_host_ion_reset();
  touch_platform_close();
  touch_driver_host_reset();
  touch_driver_host_register();
  uint32_t major = 0, minor = 0;
  touch_platform_version(&major, &minor);
}

// Null when a lock cannot be created. The buffers stay the caller's.
inline OrvaHandle *NewCallbackFramework(int32_t rows, int32_t cols, int16_t *delta, uint16_t *ttwPoints,
                                        int32_t heapId) {
  auto *f = static_cast<OrvaHandle *>(std::calloc(1, sizeof(OrvaHandle)));
  if (!f) return nullptr;
  if (MM_CriticalSection_Create(&f->callbackLock) != 0 || MM_CriticalSection_Create(&f->callbackCallLock) != 0) {
    if (f->callbackLock) MM_CriticalSection_Release(f->callbackLock);
    std::free(f);
    return nullptr;
  }
  f->vexaConfig.geometry.rows = rows;
  f->vexaConfig.geometry.cols = cols;
  f->pDeltaBuf = delta;
  f->OrvaAUEInfo.CoOrdinates = ttwPoints;
  f->fwkConfig.heapId = heapId;
  f->mSubState = ACTIVE_MUTUAL;
  return f;
}

inline void FreeCallbackFramework(OrvaHandle *f) {
  if (!f) return;
  MM_CriticalSection_Release(f->callbackLock);
  MM_CriticalSection_Release(f->callbackCallLock);
  std::free(f);
}

}  // namespace ts_test

#endif
