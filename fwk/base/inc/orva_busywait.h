/* The framework's microsecond busy wait. It lives below the AFE layer, which calls it for the
 * chip's settling times, so that the layers link one way only. */
#ifndef ORVA_BUSYWAIT_H
#define ORVA_BUSYWAIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Spins on the 19.2 MHz tick counter until us x 192 / 10 ticks have passed; no sleep, no lock. */
void Orva_BusyWait(uint32_t us);

#ifdef __cplusplus
}
#endif

#endif /* ORVA_BUSYWAIT_H */
