// The framework's microsecond busy wait on the tick counter (19.2 ticks per microsecond); on a
// virtual clock the wait moves the clock instead of spinning.
#include <cstdint>

#include "host_clock.h"
#include "selka.h"

extern "C" void Orva_BusyWait(uint32_t us) {
  uint64_t target = selka_sysclock_get_hw_ticks() + (static_cast<uint64_t>(us) * 192u) / 10u;
  for (uint64_t now; (now = selka_sysclock_get_hw_ticks()) < target;) {
    if (host_clock_is_virtual()) host_clock_busy_wait_ns(((target - now) * 1250u + 23u) / 24u);
  }
}
