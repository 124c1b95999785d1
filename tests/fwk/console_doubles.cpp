/* What the command console reaches of the AFE controller, for the suites that double the
 * controller (the library's side is in fake_library.cpp): every query fails. Weak, so that a
 * suite's own double of the same function, or the real unit when a suite links it, takes
 * precedence; and linking them keeps the real units' object files (which the suites' doubles
 * replace) out of the link. */
#include "orva_afe_interface.h"

#define CONSOLE_DOUBLE extern "C" __attribute__((weak))

CONSOLE_DOUBLE uint32_t OrvaAfe_GetInfo(struct OrvaHandle *, struct afe_hal_info *) { return 1; }
CONSOLE_DOUBLE uint32_t OrvaAfe_GetHWCap(struct OrvaHandle *, struct afe_hal_hw_cap *) { return 1; }
CONSOLE_DOUBLE uint32_t OrvaAfe_GetOpPts(struct OrvaHandle *, struct afe_hal_op_pt *) { return 1; }
CONSOLE_DOUBLE uint32_t OrvaAfe_GetParam(struct OrvaHandle *, uint32_t, uint32_t *) { return 1; }
CONSOLE_DOUBLE uint32_t OrvaAfe_SetParam(struct OrvaHandle *, uint32_t, uint32_t) { return 1; }
CONSOLE_DOUBLE uint32_t OrvaAfe_UpdateParams(struct OrvaHandle *) { return 1; }
CONSOLE_DOUBLE uint32_t OrvaAfe_GetIrqState(struct OrvaHandle *, uint32_t *) { return 1; }
CONSOLE_DOUBLE uint32_t OrvaAfe_SetIrqTimeout(struct OrvaHandle *, uint32_t) { return 1; }
