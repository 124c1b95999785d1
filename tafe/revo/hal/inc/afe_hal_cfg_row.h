/* One descriptor row of the AFE layer's configuration tables (integer fields, optional array
 * elements); shared by the platform and touch-controller loaders. */
#ifndef AFE_HAL_CFG_ROW_H
#define AFE_HAL_CFG_ROW_H

#ifdef __cplusplus
#include "CfgParser.h"

namespace afe_hal_cfg {

constexpr uint8_t kGroupVersion = 0;

constexpr CfgEntryDesc Row(uint32_t id, uint8_t group, uint8_t kind, uint32_t sizeMin, uint32_t sizeMax,
                           uint32_t offset, uint32_t fieldSize, int32_t intMin, int32_t intMax,
                           uint32_t elemKind = 0, uint32_t elemSizeMin = 0, uint32_t elemSizeMax = 0) {
  return CfgEntryDesc{id,     group,     kind,        0,           sizeMin, sizeMax, elemKind,
                      offset, fieldSize, elemSizeMin, elemSizeMax, intMin,  intMax,  0.0f,
                      0.0f};
}

}  // namespace afe_hal_cfg
#endif

#endif /* AFE_HAL_CFG_ROW_H */
