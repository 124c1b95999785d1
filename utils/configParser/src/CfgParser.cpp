#include "CfgParser.h"
extern "C" {
int8_t ParserGetConfigEntries(void *, uint32_t, const uint8_t *, uint32_t, const CfgEntryDesc *, uint32_t) { return PARSER_STATUS_PARSE_ERROR; }
uint32_t ToolProcessSubPkt(ToolStream *, const CfgEntryDesc *, uint32_t, uint32_t, void *, const ToolCfgBounds *, uint32_t) { return 1; }
uint32_t ToolProcessEntryMap(ToolStream *, const CfgEntryDesc *, uint32_t, uint32_t, void *, const ToolCfgBounds *, uint32_t) { return 1; }
uint32_t ToolProcessEntryArray(ToolStream *, const CfgEntryDesc *, uint32_t, const CfgEntryDesc *, uint32_t, void *, const ToolCfgBounds *, uint32_t) { return 1; }
uint32_t ToolProcessEntryPayload(ToolStream *, const CfgEntryDesc *, uint32_t, void *, const ToolCfgBounds *, uint32_t) { return 1; }
uint32_t ToolGetEntry(ToolStream *, uint32_t *, uint8_t *, uint32_t *) { return 1; }
uint32_t ToolCfgSkipBytes(ToolStream *, uint32_t, uint32_t) { return 1; }
void ToolCfgInitBounds(ToolCfgBounds *, void *, uint32_t) {}
}
