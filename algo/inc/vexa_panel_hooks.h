/* Installation of the panel-variant hooks (declared with signal conditioning). */
#ifndef VEXA_PANEL_HOOKS_H
#define VEXA_PANEL_HOOKS_H

#include <stdint.h>

#include "vexa_signal_conditioning.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The defaults, then the variant's overrides: 0 default panel, 1 and 2 the two vendor panels.
 * -1 for any other variant (nothing installed). */
int32_t vexa_panel_hooks_install(uint16_t variant);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_PANEL_HOOKS_H */
