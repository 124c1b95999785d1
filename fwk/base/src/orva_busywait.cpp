/* The microsecond busy wait on the hardware tick counter. */
#include "orva_busywait.h"

#include "host_clock.h"
#include "selka.h"

extern "C" void Orva_BusyWait(uint32_t us) {
  uint64_t start = selka_sysclock_get_hw_ticks();
  uint64_t target = start + (static_cast<uint64_t>(us) * 192u) / 10u;
  while (selka_sysclock_get_hw_ticks() < target) {
    /* In virtual time nothing else moves the clock: step it to the first instant whose
     * tick count reaches the target. */
    if (host_clock_is_virtual()) host_clock_advance_to_ns((target * 1250u + 23u) / 24u);
  }
}
