/* Element capacity of every array field of the touch-processing schema, declared from the
 * record itself, for the descriptor-table check. */
#ifndef VEXA_SCHEMA_ARRAYS_H
#define VEXA_SCHEMA_ARRAYS_H

#include "cfg_table_check.h"
#include "vexa_config.h"
#include "vexa_config_schema.h"

/* Ties the schema's descriptor table to the sizes its record really has, so the table check can
   compare the two. The macro takes a field's size from its type alone, with no object needed, and
   divides it by the size of one element: a field of eight uint16_t gives 16 / 2 = 8. Resizing a
   field in the record therefore changes its capacity here without an edit, while a new array row
   still needs its own line, or the check reports it as undeclared. */
#define CAP(id, type, field) \
  { id, (uint32_t)(sizeof(type::field) / sizeof(type::field[0])) }

/* The element capacity of every array field, declared from the record itself. */
inline const cfg_table_check::ArrayField kVexaArrayFields[] = {
    CAP(0x111, vexa_cfg_geometry, rowPositions),   CAP(0x112, vexa_cfg_geometry, colPositions),
    CAP(0x119, vexa_cfg_geometry, notchNodes),     CAP(0x319, vexa_cfg_detection, touchDownCurve),
    CAP(0x31c, vexa_cfg_detection, liftUpCurve),   {0x51a, (uint32_t)(sizeof(vexa_cfg_baseline::opPointMaps) / sizeof(vexa_cfg_baseline::opPointMaps[0])), (uint32_t)sizeof(vexa_config)},
    CAP(0x51c, vexa_cfg_norm_map, diffCorrections), CAP(0x532, vexa_cfg_norm_map, nodeValues),
    CAP(0x601, vexa_cfg_noise, levels),            CAP(0xa10, vexa_cfg_byte_list, values),
    CAP(0xa12, vexa_cfg_byte_list, values),        CAP(0xa14, vexa_cfg_byte_list, values),
    CAP(0xa16, vexa_cfg_byte_list, values),        CAP(0xb08, vexa_cfg_charger, filters),
    CAP(0x1106, vexa_cfg_gmm, const1),             CAP(0x1107, vexa_cfg_gmm, mean1),
    CAP(0x1108, vexa_cfg_gmm, prec1),              CAP(0x1109, vexa_cfg_gmm, const2),
    CAP(0x110a, vexa_cfg_gmm, mean2),              CAP(0x110b, vexa_cfg_gmm, prec2),
    CAP(0x110c, vexa_cfg_gmm, unused110c),         CAP(0x110d, vexa_cfg_gmm, const3),
    CAP(0x110e, vexa_cfg_gmm, mean3),              CAP(0x110f, vexa_cfg_gmm, prec3),
    CAP(0x1110, vexa_cfg_gmm, unused1110),         CAP(0x1111, vexa_cfg_gmm, const4),
    CAP(0x1112, vexa_cfg_gmm, mean4),              CAP(0x1113, vexa_cfg_gmm, prec4),
    CAP(0x1114, vexa_cfg_gmm, unused1114),         CAP(0x111b, vexa_cfg_mlp, remapIndex),
    CAP(0x111c, vexa_cfg_mlp, unused111c),         CAP(0x111d, vexa_cfg_mlp, remapScale),
    CAP(0x111f, vexa_cfg_mlp, hiddenBias),         CAP(0x1120, vexa_cfg_mlp, hiddenWeights),
    CAP(0x1121, vexa_cfg_mlp, outputBias),         CAP(0x1122, vexa_cfg_mlp, outputWeights),
    CAP(0x1000b, vexa_envgov_config, extra),
};
#undef CAP

/* Returned by value, but the rows and capacities are only pointed to; both are static tables, so
   the result can be kept and copied freely. */
inline cfg_table_check::Table vexa_schema_table() {
  /* The initialisers follow the member order of Table. The name opens each fault line, as in
     "config_entry_table row 0x31C: ...", with the id in upper-case hex. */
  return {"config_entry_table", config_entry_table, vexa_get_config_entry_table_size(), kVexaArrayFields,
          sizeof kVexaArrayFields / sizeof kVexaArrayFields[0]};
}

#endif
