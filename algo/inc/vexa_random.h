/* The library's own random generator, so that its draws neither depend on nor disturb the
 * process-wide rand() state of other components. */
#ifndef VEXA_RANDOM_H
#define VEXA_RANDOM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_RAND_MAX 0x7FFF

void vexa_srand(uint32_t seed);
/* 0..VEXA_RAND_MAX. */
int32_t vexa_rand(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_RANDOM_H */
