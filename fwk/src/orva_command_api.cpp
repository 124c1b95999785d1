/* The console's dispatcher: finds the command word in cmd_list at the caller's access level
 * and runs its handler. Takes no lock itself; the table is constant. */
#include <cstring>

#include "MMDebug.h"
#include "orva_api.h"
#include "orva_commands.h"

extern "C" uint8_t Orva_HandleCommand(OrvaHandle *pOrva, int32_t *result, const char *command, uint32_t commandLen,
                                      const int32_t *args, uint32_t argsLen, char *output, uint32_t outputLen,
                                      uint32_t *outputUsed, uint8_t accessLevel) {
  if (pOrva == nullptr || result == nullptr || command == nullptr || outputUsed == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: ORVA Handle is NULL", "Orva_HandleCommand");
    return ORVA_FAILURE;
  }
  /* The word ends at its terminator or at the end of what was received, whichever comes first. */
  const size_t wordLen = strnlen(command, commandLen);
  const OrvaCommandEntry *entry = nullptr;
  for (uint32_t i = 0; i < cmd_count && entry == nullptr; ++i) {
    const OrvaCommandEntry *e = cmd_list[i];
    /* A word above the caller's level does not stop the walk, and reads as unknown. */
    if (e->minAccess <= accessLevel && std::strlen(e->name) == wordLen && std::memcmp(e->name, command, wordLen) == 0)
      entry = e;
  }
  if (entry == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: Command not found", "Orva_HandleCommand");
    return ORVA_CMD_NOT_FOUND;
  }
  *result = 0;
  *outputUsed = 0;
  uint32_t used = 0;
  if (args == nullptr) argsLen = 0;
  const uint8_t status = entry->handler(pOrva, entry, result, args, static_cast<int32_t>(argsLen), output,
                                        outputLen, &used, accessLevel);
  /* After a failure the client treats the reply as empty, whatever text was written. */
  if (status != ORVA_CMD_OK) return status;
  if (used != 0) *outputUsed = used + 1;
  return ORVA_CMD_OK;
}
