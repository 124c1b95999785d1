/* The text command console: the command table, its handlers and the rules every handler
 * follows to write its reply. The dispatcher, Orva_HandleCommand, is declared in orva_api.h.
 *
 * Locks: the AFE-changing handlers take the afe-busy lock, then the state lock; the handlers
 * that touch what the frame thread reads take the frame-boundary lock; all release on every
 * exit. */
#ifndef ORVA_COMMANDS_H
#define ORVA_COMMANDS_H

#include <stdint.h>

#include "orva_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- console statuses (u8), returned by handlers and the dispatcher ---- */
#define ORVA_CMD_OK 0u
#define ORVA_CMD_FAILED 1u       /* formatting failed, or an operation the handler needs */
#define ORVA_CMD_NO_OUTPUT 2u    /* text to write and no output buffer */
#define ORVA_CMD_QUERY_FAILED 3u /* an AFE capability or parameter query failed */
#define ORVA_CMD_OUTPUT_FULL 4u  /* a piece did not fit with its terminating NUL */
/* 5 (no such command at the caller's level) is ORVA_CMD_NOT_FOUND of orva_api.h. */

#define ORVA_CMD_ACCESS_ALL 0u
#define ORVA_CMD_ACCESS_PRIVILEGED 255u

/* The algorithm commands' marker for "no value given". */
#define ORVA_ALGO_NO_VALUE 0x7FFFFFFF

typedef struct OrvaCommandEntry OrvaCommandEntry;

/* used: text bytes written into output so far, without the terminating NUL. */
typedef uint8_t (*OrvaCommandFn)(OrvaHandle *pOrva, const OrvaCommandEntry *entry, int32_t *result,
                                 const int32_t *args, int32_t argsLen, char *output, uint32_t outputLen,
                                 uint32_t *used, uint32_t accessLevel);

struct OrvaCommandEntry {
  uint32_t subId;    /* the library's command id, or the test id; 0 for one-command handlers */
  uint8_t minAccess; /* lowest caller level that may run and see the command */
  const char *name;  /* matched exactly, case-sensitively */
  const char *help;  /* first line is the synopsis */
  OrvaCommandFn handler;
};

#define ORVA_CMD_COUNT 23u
#define ORVA_UNUSED_CMD_COUNT 6u

/* Search order and the order of help's listing. */
extern const OrvaCommandEntry *const cmd_list[ORVA_CMD_COUNT];
extern const uint32_t cmd_count;
/* Entries the dispatcher never searches. */
extern const OrvaCommandEntry *const unused_cmd_list[ORVA_UNUSED_CMD_COUNT];

/* Name tables of the AFE commands. */
typedef struct OrvaCmdName {
  uint32_t value;
  const char *name;
} OrvaCmdName;
#define ORVA_AFE_PARAM_NAME_COUNT 16u
extern const char *const afe_param_names[ORVA_AFE_PARAM_NAME_COUNT]; /* "NA": no console name */
extern const OrvaCmdName scan_mode_names[5];
extern const OrvaCmdName power_mode_names[5];

/* ---- the reply rules ---- */
/* Appends one printf-style piece: 2 without output, 4 when used is not below outputLen or the
 * piece and its NUL do not fit (the cut piece stays, used does not move), 1 when formatting
 * fails, else 0 with used advanced. */
uint8_t Orva_CommandAppend(char *output, uint32_t outputLen, uint32_t *used, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
/* The shared refusal: result -1, the level-3 log line with handlerName, "Invalid arguments\n",
 * then the entry's help text; 0 or the append rule's status. */
uint8_t Orva_CommandInvalidArgs(const char *handlerName, const OrvaCommandEntry *entry, int32_t *result,
                                char *output, uint32_t outputLen, uint32_t *used);
/* The names of the bits of mask, ", " between them, then "\n". */
uint8_t print_scan_mode(char *output, uint32_t outputLen, uint32_t *used, uint32_t mask);

/* ---- handlers ---- */
#define ORVA_COMMAND_FN(name)                                                                          \
  uint8_t name(OrvaHandle *pOrva, const OrvaCommandEntry *entry, int32_t *result, const int32_t *args, \
               int32_t argsLen, char *output, uint32_t outputLen, uint32_t *used, uint32_t accessLevel)

/* framework commands */
ORVA_COMMAND_FN(Orva_CommandHelp);
ORVA_COMMAND_FN(Orva_CommandVersion);
ORVA_COMMAND_FN(genericCommandTest);
ORVA_COMMAND_FN(Orva_CommandGetUXEvent);
ORVA_COMMAND_FN(Orva_SetUXEvent);
ORVA_COMMAND_FN(Orva_SetIdleTimeout);
ORVA_COMMAND_FN(Orva_CommandSetTTW);
/* the seven algorithm commands, told apart by subId */
ORVA_COMMAND_FN(OrvaAlgo_CommandHandler);
/* AFE commands */
ORVA_COMMAND_FN(OrvaAfe_CommandGetHwCap);
ORVA_COMMAND_FN(OrvaAfe_CommandGetOpPts);
ORVA_COMMAND_FN(OrvaAfe_SetOpPt);
ORVA_COMMAND_FN(OrvaAfe_PowerModeCommand);
ORVA_COMMAND_FN(OrvaAfe_CommandGetParams);
ORVA_COMMAND_FN(OrvaAfe_CommandSetParams);
ORVA_COMMAND_FN(OrvaAfe_CommandGetParamsList);
ORVA_COMMAND_FN(OrvaAfe_CommandGetIrqState);
ORVA_COMMAND_FN(OrvaAfe_IrqTimeout);
ORVA_COMMAND_FN(OrvaAfe_Read);
ORVA_COMMAND_FN(OrvaAfe_Write);
/* test commands */
ORVA_COMMAND_FN(OrvaAfe_Inspect_Revo);
ORVA_COMMAND_FN(OrvaAfe_Test);

#ifdef __cplusplus
}
#endif

#endif /* ORVA_COMMANDS_H */
