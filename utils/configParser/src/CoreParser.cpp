#include "CoreParser.h"
extern "C" {
int8_t ParserCreateInstance(ParserInstance **, const uint8_t *, uint32_t) { return PARSER_STATUS_NO_MEMORY; }
int8_t ParserGetSubPktTable(ParserInstance *, CfgSubPktEntry **, uint32_t *) { return PARSER_STATUS_INVALID_INSTANCE; }
void ParserDestroyInstance(ParserInstance *) {}
uint32_t ToolDataReadMem(void *, uint32_t, void *) { return 1; }
uint32_t ToolDataSeekMem(int32_t, void *) { return 1; }
uint32_t ToolDataRead(void *, uint32_t, void *) { return 1; }
uint32_t ToolDataWrite(const void *, uint32_t, void *) { return 1; }
uint32_t ToolDataSeek(int32_t, void *) { return 1; }
uint32_t ToolRead(ToolStream *, void *, uint32_t) { return 1; }
uint32_t ToolWrite(ToolStream *, const void *, uint32_t) { return 1; }
uint32_t ToolSeek(ToolStream *, int32_t) { return 1; }
uint32_t ToolPeekID(ToolStream *, uint32_t *) { return 1; }
uint32_t ToolGetPktHeader(ToolStream *, CfgPktHeader *) { return 1; }
uint32_t ToolGetID(ToolStream *, uint32_t *, uint32_t *) { return 1; }
uint32_t ToolGetSubpkt(ToolStream *, uint8_t *, uint32_t *) { return 1; }
uint32_t ToolCfgSubpktFindCksm(ToolStream *, uint32_t) { return 0; }
uint32_t ToolCfgSubpktInitCksm(ToolStream *) { return 0; }
void ToolCfgCksmUpdate(const void *, uint32_t) {}
void ToolCfgCksmFinal(uint32_t *) {}
}
