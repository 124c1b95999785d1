/* The console's command table and handlers: framework, algorithm and AFE commands, and the
 * reply rules they share.
 *
 * Every handler builds its reply piece by piece with Orva_CommandAppend and stops at the first
 * piece that fails; locks are scoped, so every exit releases them. Lock order: afe-busy lock,
 * then state lock; the frame-boundary lock alone. */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "MMOSAL.h"
#include "orva_commands.h"
#include "orva_handle.h"
#include "orva_internal.h"
#include "palpa.h"
#include "touch_driver_stub.h"
#include "vexa.h"

/* Stops the handler with the append rule's status. */
#define APPEND(...)                                                                         \
  do {                                                                                      \
    const uint8_t appendStatus_ = Orva_CommandAppend(output, outputLen, used, __VA_ARGS__); \
    if (appendStatus_ != ORVA_CMD_OK) return appendStatus_;                                 \
  } while (0)

// Gives a helper's failing status back from the enclosing function, as APPEND does for a single
// piece. Since it contains a return, it belongs only in functions whose own result is a command
// status.
#define TRY(call)                                     \
  do {                                                \
    const uint8_t tryStatus_ = (call);                \
    if (tryStatus_ != ORVA_CMD_OK) return tryStatus_; \
  } while (0)

/* Handler definitions: not every handler reads every argument. */
#define COMMAND(name)                                                                                          \
  extern "C" uint8_t name([[maybe_unused]] OrvaHandle *pOrva, [[maybe_unused]] const OrvaCommandEntry *entry, \
                          [[maybe_unused]] int32_t *result, [[maybe_unused]] const int32_t *args,             \
                          [[maybe_unused]] int32_t argsLen, [[maybe_unused]] char *output,                    \
                          [[maybe_unused]] uint32_t outputLen, [[maybe_unused]] uint32_t *used,               \
                          [[maybe_unused]] uint32_t accessLevel)

// Takes entry, result, output, outputLen and used from the surrounding handler by name, so it
// works only inside a COMMAND body. Its value is the status to return, which is ORVA_CMD_OK once
// the usage text has been written.
#define INVALID_ARGS(name) Orva_CommandInvalidArgs((name), entry, result, output, outputLen, used)

namespace {

/* The advanced use case engine's version, as the framework reports it. */
const uint32_t kAueVersionMajor = 1;
const uint32_t kAueVersionMinor = 30;

// The algoCommand row's subId. The table and OrvaAlgo_CommandHandler share it: on a match the
// handler takes the library id from the first argument instead of from the row, so no other row of
// that handler may use this number.
const uint32_t kAlgoCommandSubId = 6;
const uint32_t kAlgoCommandMaxId = 255;

/* The idle timeout the framework sub-packet accepts. */
const int32_t kIdleTimeoutMin = -1;
const int32_t kIdleTimeoutMax = 4000;

// Sizes the stack array in OrvaAfe_CommandGetOpPts, which refuses a larger reported count before
// it asks for the points.
const uint32_t kMaxOpPts = 10;
// Bounds the walk over a point's freq entries; a larger numFreq is refused before any entry is
// read.
const uint32_t kMaxFreqPerOpPt = 9;
// A fixed first limit on the index argument. OrvaAfe_SetOpPt then applies a second limit, computed
// from the hardware capability.
const int32_t kMaxOpPtIndex = 9;
// Sizes the 4,096-byte stack arrays of the register read and write (2,048 words of 2 bytes) and
// keeps the word count within the uint16_t passed to the chip calls.
const uint32_t kMaxRegisterWords = 2048;
/* A full register read (2,048 lines of 16 bytes) plus the 4,096-byte staging area. */
const uint32_t kMinReadOutput = 36864;

uint8_t info_unavailable(char *output, uint32_t outputLen, uint32_t *used) {
  return Orva_CommandAppend(output, outputLen, used, "\tInformation unavailable\n\n");
}

/* One block of version: its heading, then the version (major.minor without a patch) or the
 * unavailable line. */
uint8_t version_block(char *output, uint32_t outputLen, uint32_t *used, const char *heading, bool known,
                      uint32_t major, uint32_t minor, const uint32_t *patch) {
  APPEND("%s", heading);
  // Tested before the numbers are looked at. The version command reuses the same variables for
  // each block, so after a failed query they may still hold the previous component's version.
  if (!known) return info_unavailable(output, outputLen, used);
  if (patch == nullptr)
    APPEND("\tVersion: %lu.%lu\n\n", static_cast<unsigned long>(major), static_cast<unsigned long>(minor));
  else
    APPEND("\tVersion: %lu.%lu.%lu\n\n", static_cast<unsigned long>(major), static_cast<unsigned long>(minor),
           static_cast<unsigned long>(*patch));
  return ORVA_CMD_OK;
}

/* An AFE change outside STATE_STARTED; the log line names what could not change. */
uint8_t refuse_state(const char *handlerName, const char *what, const OrvaHandle *pOrva, int32_t *result,
                     char *output, uint32_t outputLen, uint32_t *used) {
  // The callers hold the state lock, so the state logged here and the state put in the reply are
  // the same one.
  MM_LOG(MM_LOG_ERROR, "%s: Cannot change %s while framework is in state %u", handlerName, what,
         static_cast<unsigned>(pOrva->mState));
  *result = -1;
  APPEND("Framework state %u currently doesn't allow power mode change, please try again later",
         static_cast<unsigned>(pOrva->mState));
  // The refusal travels in *result as -1, not in the status: the dispatcher reports a reply length
  // only for ORVA_CMD_OK, so a failing status would lose the explanation.
  return ORVA_CMD_OK;
}

/* Applies the parameters set so far; the controller's status. */
uint8_t update_params(OrvaHandle *pOrva, const char *handlerName) {
  // Zero means success. The callers have already set their parameters and still hold the afe-busy
  // lock, so the sets and this update form one step.
  const uint32_t update = OrvaAfe_UpdateParams(pOrva);
  if (update != 0) MM_LOG(MM_LOG_ERROR, "%s: Failed to update AFE parameter", handlerName);
  return static_cast<uint8_t>(update);
}

// The bound is tested first because it guards the array index. Ids 10 to 13 are in the table but
// read "NA" and give false, while 14 and 15 give true.
bool named_param(uint32_t id) { return id < ORVA_AFE_PARAM_NAME_COUNT && std::strcmp(afe_param_names[id], "NA") != 0; }

}  // namespace

/* ---------------------------------------------------------------- the table */

extern "C" {

/* Indexed by AFE parameter id; OP_PT_IDX (12) has no console name. */
const char *const afe_param_names[ORVA_AFE_PARAM_NAME_COUNT] = {
    "scanInterval", "reportInterval",  "burstFreq", "pulseNum",          /* 0-3 */
    "txVolt",       "intTime",         "intGain",   "scanMode",          /* 4-7 */
    "sigRangeIdx",  "fingerThreshold", "NA",        "NA",                /* 8-11 */
    "NA",           "NA",              "numDisabledEdgeRx", "freqIdx"};  /* 12-15 */

// Each value is tested as a bit of a mask by print_scan_mode, and the row order is the order of
// the names in the reply.
const OrvaCmdName scan_mode_names[5] = {
    {AFE_HAL_SCAN_MODE_SELF, "SELF"},
    {AFE_HAL_SCAN_MODE_MUTUAL, "MUTUAL"},
    {AFE_HAL_SCAN_MODE_GESTURE_SELF, "GESTURE_SELF"},
    {AFE_HAL_SCAN_MODE_GESTURE_MUTUAL, "GESTURE_MUTUAL"},
    {AFE_HAL_SCAN_MODE_NOISE_SENSING, "NOISE_SENSING"},
};

// Unlike the scan modes, each value here is an index into the capability's powerModeOpPts array,
// so it must stay within that array.
const OrvaCmdName power_mode_names[5] = {
    {AFE_HAL_POWER_MODE_SLEEP, "SLEEP"},
    {AFE_HAL_POWER_MODE_ACTIVE_IDLE, "ACTIVE_IDLE"},
    {AFE_HAL_POWER_MODE_ACTIVE, "ACTIVE"},
    {AFE_HAL_POWER_MODE_GESTURE_IDLE, "GESTURE_IDLE"},
    {AFE_HAL_POWER_MODE_GESTURE_ACTIVE, "GESTURE_ACTIVE"},
};

}  // extern "C"

namespace {

// Each row holds the sub-id, lowest access level, command word, help text and handler. Rows
// sharing OrvaAlgo_CommandHandler differ by sub-id, which goes to the library as the command id
// except for algoCommand, so renumbering one changes what it runs. The help text doubles as the
// usage reply for bad arguments. A new row also needs a larger ORVA_CMD_COUNT and its own pointer
// in cmd_list.
const OrvaCommandEntry kCommands[ORVA_CMD_COUNT] = {
    {0, ORVA_CMD_ACCESS_ALL, "setAfePowerMode", "setAfePowerMode mode\n\tmode\n\t\t1\tidle\n\t\t2\tactive\n",
     OrvaAfe_PowerModeCommand},
    {0, ORVA_CMD_ACCESS_ALL, "setIdleTimeout",
     "setIdleTimeout timeout\n\ttimeout\n\t\tTimeout in milliseconds\n\t\tSet to negative value to disable idle "
     "timeout\n",
     Orva_SetIdleTimeout},
    {1, ORVA_CMD_ACCESS_ALL, "resetBaseline", "resetBaseline\n\tResets algo baseline and any associated algo states\n",
     OrvaAlgo_CommandHandler},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "enableBaselineUpdate",
     "enableBaselineUpdate enable\n\tenable\n\t\t0\tdisable baseline update\n\t\t1\tenable baseline update\n",
     OrvaAlgo_CommandHandler},
    {3, ORVA_CMD_ACCESS_PRIVILEGED, "enableFrequencySearch",
     "enableFrequencySearch enable\n\tenable\n\t\t0\tdisable frequency search\n\t\t1\tenable frequency search\n",
     OrvaAlgo_CommandHandler},
    {2, ORVA_CMD_ACCESS_ALL, "triggerFrequencySearch",
     "triggerFrequencySearch\n\tManually force trigger environment governor frequency search\n",
     OrvaAlgo_CommandHandler},
    {4, ORVA_CMD_ACCESS_PRIVILEGED, "disableTouchReport",
     "disableTouchReport disable\n\tdisable\n\t\t0\tenable touch event reporting\n\t\t1\tdisable touch event "
     "reporting\n\tDisable touch event reporting but keep touch active\n\tUse this to debug noisy conditions causing "
     "false touches\n",
     OrvaAlgo_CommandHandler},
    {5, ORVA_CMD_ACCESS_PRIVILEGED, "disablePanelNormalization",
     "disablePanelNormalization disable\n\tdisable\n\t\t0\tenable AFE HAL panel normalization\n\t\t1\tdisable AFE HAL "
     "panel normalization\n",
     OrvaAlgo_CommandHandler},
    {kAlgoCommandSubId, ORVA_CMD_ACCESS_PRIVILEGED, "algoCommand",
     "algoCommand id [val]\n\tid\n\t\tvexa_command_id to pass to vexa_execute_command()\n\tval\n\t\tOptional\n\t\tValue "
     "to pass to vexa_execute_command()\n\tUse this to send experimental core algorithm commands\n",
     OrvaAlgo_CommandHandler},
    {0, ORVA_CMD_ACCESS_ALL, "enableGripRejection",
     "enableGripRejection enable\n\tenable\n\t\t0\tdisable grip rejection\n\t\t1\tenable grip rejection\n",
     Orva_SetUXEvent},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "getUXEvent", "getUXEvent\n\tShows current UX event values\n",
     Orva_CommandGetUXEvent},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "getAfeHwCap", "getAfeHwCap\n\tShows AFE hardware capabilities\n",
     OrvaAfe_CommandGetHwCap},
    {0, ORVA_CMD_ACCESS_ALL, "getAfeOpPts", "getAfeOpPts\n\tShows all operating points\n", OrvaAfe_CommandGetOpPts},
    {0, ORVA_CMD_ACCESS_ALL, "setAfeOpPt",
     "setAfeOpPt  \n\tindex\n\t\tFrequency Index for Scan Mode MUTUAL, as shown by\n\t\t\"getAfeOpPts\".\n\t\tIf you "
     "are choosing the 2nd Operating Point for a\n\t\tgiven Scan Mode, add \"numFreq\" to the Frequency "
     "Index.\n\t\tnumFreq can be obtained by executing getAfeOpPts.\n",
     OrvaAfe_SetOpPt},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "getAfeParams",
     "getAfeParams arg0 arg1 ...\n\tGet AFE parameter values\n\targs should be given as IDs shown by "
     "getAfeParamsList\n\tDumps all known parameters if no arguments given\n",
     OrvaAfe_CommandGetParams},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "setAfeParams",
     "setAfeParams id0 val0 id1 val1 ...\n\tSet AFE parameters\n\tArguments are id value pairs\n\t\tid\tID as shown by "
     "getAfeParamsList\n\t\tval\tparameter value\n",
     OrvaAfe_CommandSetParams},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "getAfeParamsList", "getAfeParamsList\n\tShows AFE parameters and IDs\n",
     OrvaAfe_CommandGetParamsList},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "getAfeIrqState", "getAfeIrqState\n\tPrints the state of AFE IRQ pin\n",
     OrvaAfe_CommandGetIrqState},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "setAfeIrqTimeout",
     "setAfeIrqTimeout timeout\n\ttimeout\n\t\tTimeout in milliseconds\n\t\tSet to positive timeout value\n",
     OrvaAfe_IrqTimeout},
    {3, ORVA_CMD_ACCESS_ALL, "productionTest", "productionTest\n\tExecutes production tests\n", OrvaAfe_Inspect_Revo},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "genericCommandTest",
     "genericCommandTest arg0 arg1 arg2 ...\n\tTest for generic command interface.\n\tEchoes its received arguments.\n",
     genericCommandTest},
    {0, ORVA_CMD_ACCESS_ALL, "version", "version\n\tPrints version information.\n", Orva_CommandVersion},
    {0, ORVA_CMD_ACCESS_ALL, "help", "help\n\tPrints this help text.\n", Orva_CommandHelp},
};

const OrvaCommandEntry kUnusedCommands[ORVA_UNUSED_CMD_COUNT] = {
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "setTTWMode",
     "setTTWMode mask\n\tmask\n\t\tBit mask of touch-to-wake modes\n\t\tbit 5\tDouble-tap\n\t\tbit 6\tCharacter "
     "gesture\n\t\tbit 7\tHand-biometric\n",
     Orva_CommandSetTTW},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "runAFETest",
     "runAFETest test_id arg0 arg1 arg2 ...\n\ttest_id\n\t\t1\tnoise scan\n\t\t2\tsensor tuning\n", OrvaAfe_Test},
    {1, ORVA_CMD_ACCESS_ALL, "noiseScan",
     "noiseScan start end interval iteration\n\tstart\n\t\tStarting frequency\n\t\tRange from 250 to 4000\n\tend\n\t\tEnd "
     "frequency\n\t\tRange from 250 to 4000\n\tinterval\n\t\tFrequency interval to step from start to end\n\t\tunit is "
     "KHz * 10\n\titeration\n\t\tNumber of frames to average for each frequency\n",
     OrvaAfe_Test},
    {2, ORVA_CMD_ACCESS_ALL, "sensorTuning",
     "sensorTuning frequency mask [iteration]\n\tfrequency\n\t\tTx frequency to tune\n\tmask\n\t\tBit mask to select "
     "tuning items\n\t\tbit 0\tOffset cap\n\t\tbit 1\tDrive phase delay\n\t\tbit 2\tCorrelation phase delay\n\t\tbit "
     "3\tSecond half correlation phase delay\n\t\tbit 4\tOffset phase delay\n\t\tbit 5\tSecond half offset phase "
     "delay\n\titeration\n\t\tOptional\n\t\tSpecify number of frames to average for each tuning step\n",
     OrvaAfe_Test},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "afeRead",
     "afeRead address number_of_words\n\tRead from AFE number_of_words starting at address\n", OrvaAfe_Read},
    {0, ORVA_CMD_ACCESS_PRIVILEGED, "afeWrite", "afeWrite address word0 word1 word2 ...\n\tWrite words to AFE starting at address\n",
     OrvaAfe_Write},
};

}  // namespace

extern "C" {

// The rows above are private to this source, and the dispatcher reaches them through these
// pointers. It reads each one without a null check, so all ORVA_CMD_COUNT slots must be filled.
// The order here is the search order, where the first match wins, and the order of the help text.
const OrvaCommandEntry *const cmd_list[ORVA_CMD_COUNT] = {
    &kCommands[0],  &kCommands[1],  &kCommands[2],  &kCommands[3],  &kCommands[4],  &kCommands[5],
    &kCommands[6],  &kCommands[7],  &kCommands[8],  &kCommands[9],  &kCommands[10], &kCommands[11],
    &kCommands[12], &kCommands[13], &kCommands[14], &kCommands[15], &kCommands[16], &kCommands[17],
    &kCommands[18], &kCommands[19], &kCommands[20], &kCommands[21], &kCommands[22]};
// Bounds both the dispatcher's search and the help listing, so the two cover the same commands.
const uint32_t cmd_count = ORVA_CMD_COUNT;

const OrvaCommandEntry *const unused_cmd_list[ORVA_UNUSED_CMD_COUNT] = {
    &kUnusedCommands[0], &kUnusedCommands[1], &kUnusedCommands[2],
    &kUnusedCommands[3], &kUnusedCommands[4], &kUnusedCommands[5]};

/* ---------------------------------------------------------------- reply rules */

uint8_t Orva_CommandAppend(char *output, uint32_t outputLen, uint32_t *used, const char *format, ...) {
  // Checked here rather than on entry to each command, so a handler that has nothing to say can
  // still succeed without a buffer.
  if (output == nullptr) return ORVA_CMD_NO_OUTPUT;
  // Also catches a zero-length buffer, and keeps the subtraction below from wrapping around.
  if (*used >= outputLen) return ORVA_CMD_OUTPUT_FULL;
  // Space left, counting the place for the NUL. With outputLen 16 and *used 10 there is room for
  // 6: a piece of 5 characters fits and moves *used to 15, while one of 6 is refused and *used
  // stays 10.
  const uint32_t room = outputLen - *used;
  va_list ap;
  va_start(ap, format);
  // Writing starts at *used, over the NUL of the previous piece, which joins the pieces into one
  // string. The return value is the full length the piece needs even when it was cut, and that is
  // how a cut is noticed.
  const int n = std::vsnprintf(output + *used, room, format, ap);
  va_end(ap);
  // Must come before the cast to unsigned below, which would turn a negative error into a huge
  // length and report it as a full buffer.
  if (n < 0) return ORVA_CMD_FAILED;
  /* The piece and its NUL must both fit. */
  if (static_cast<uint32_t>(n) >= room) return ORVA_CMD_OUTPUT_FULL;
  *used += static_cast<uint32_t>(n);
  // On success *used is still below outputLen, so the dispatcher's count of used + 1, with the
  // NUL, stays within the buffer.
  return ORVA_CMD_OK;
}

// Shared answer to bad arguments: -1 in *result, then the command's own help text. The status is
// ORVA_CMD_OK when the text fits, because the dispatcher reports no reply length for any other
// status.
uint8_t Orva_CommandInvalidArgs(const char *handlerName, const OrvaCommandEntry *entry, int32_t *result, char *output,
                                uint32_t outputLen, uint32_t *used) {
  *result = -1;
  // Logged before the reply is built, so the refusal is on record even when there is no buffer or
  // no room.
  MM_LOG(MM_LOG_ERROR, "%s: Arguments invalid", handlerName);
  APPEND("Invalid arguments\n");
  // Text a handler appended earlier stays in front of this, which lets it state a specific reason
  // before the usage.
  APPEND("\n%s\n", entry->help ? entry->help : "");
  return ORVA_CMD_OK;
}

// Turns a scan mode mask into one line of names. A mask holding the SELF and MUTUAL bits gives
// "SELF, MUTUAL" and a newline.
uint8_t print_scan_mode(char *output, uint32_t outputLen, uint32_t *used, uint32_t mask) {
  // Tells whether a name has been written yet. It decides the separator before the next name and
  // the wording when nothing matched.
  bool any = false;
  for (const OrvaCmdName &row : scan_mode_names) {
    if ((mask & row.value) == 0) continue;
    APPEND(any ? ", %s" : "%s", row.name);
    any = true;
  }
  // Reached with a zero mask, and also with one whose bits match no row.
  if (!any) APPEND("No scan mode specified");
  APPEND("\n");
  return ORVA_CMD_OK;
}

}  // extern "C"

/* ---------------------------------------------------------------- framework commands */

COMMAND(Orva_CommandHelp) {
  for (uint32_t i = 0; i < cmd_count; ++i) {
    const OrvaCommandEntry *e = cmd_list[i];
    // The same access test as the dispatcher's, so the listing shows a caller the commands it
    // could run and leaves out those above its level.
    if (e->help != nullptr && e->minAccess <= accessLevel) APPEND("%s\n", e->help);
  }
  return ORVA_CMD_OK;
}

COMMAND(Orva_CommandVersion) {
  // Without a buffer the command ends here, before any component is asked for its version.
  if (output == nullptr) return ORVA_CMD_NO_OUTPUT;
  uint32_t major = 0, minor = 0, patch = 0;
  // Each query returns 0 on success. One that fails yields an "unavailable" line for its block,
  // and the remaining blocks are still printed. The platform reports no patch number, hence the
  // null pointer in its block.
  bool known = touch_platform_version(&major, &minor) == 0;
  TRY(version_block(output, outputLen, used, "Touch Platform:\n", known, major, minor, nullptr));
  known = Orva_GetVersion(&major, &minor, &patch) == 0;
  TRY(version_block(output, outputLen, used, "Touch Framework:\n", known, major, minor, &patch));
  known = vexa_get_version(&major, &minor, &patch) == 0;
  TRY(version_block(output, outputLen, used, "Core Algorithms:\n", known, major, minor, &patch));
  known = palpa_get_version(&major, &minor, &patch) == 0;
  TRY(version_block(output, outputLen, used, "Palpa Algorithms:\n", known, major, minor, &patch));

  APPEND("Advanced Use Case Engine:\n\tVersion: %u.%u\n\n", static_cast<unsigned>(kAueVersionMajor),
         static_cast<unsigned>(kAueVersionMinor));

  APPEND("Analog Front End:\n");
  afe_hal_info info;
  // Zeroed first, so a field the query leaves unset prints as an empty string or 0.
  std::memset(&info, 0, sizeof info);
  if (OrvaAfe_GetInfo(pOrva, &info) == 0) {
    /* The strings are printed only up to the end of their fields. */
    info.vendor[sizeof info.vendor - 1] = '\0';
    info.productName[sizeof info.productName - 1] = '\0';
    info.halVersion[sizeof info.halVersion - 1] = '\0';
    APPEND("\tVendor: %s\n\tProduct Name: %s\n\tHAL version: %s\n\tFirmware version: %04X\n\tAFE ID: 0x%04X\n",
           info.vendor, info.productName, info.halVersion, static_cast<unsigned>(info.firmwareVersion),
           static_cast<unsigned>(info.afeId));
  } else {
    // A failed AFE query does not fail the command, which would discard the version blocks already
    // written.
    TRY(info_unavailable(output, outputLen, used));
  }
  return ORVA_CMD_OK;
}

COMMAND(genericCommandTest) {
  MM_LOG(MM_LOG_INFO, "%s: argsLen = %d", "genericCommandTest", static_cast<int>(argsLen));
  APPEND("hello world!! from %s\n", "genericCommandTest");
  // The dispatcher sets argsLen to 0 when it gets no argument array, so args is not read in that
  // case.
  for (int32_t i = 0; i < argsLen; ++i)
    APPEND("%s: arg[%u] = %ld\n", "genericCommandTest", static_cast<unsigned>(i), static_cast<long>(args[i]));
  return ORVA_CMD_OK;
}

COMMAND(Orva_CommandGetUXEvent) {
  MM_ScopedLock frame(pOrva->frameBoundaryLock);
  // One copy taken under the frame-boundary lock, so the five lines describe the flags at the same
  // moment.
  const uint32_t flags = pOrva->uxFlags;
  APPEND("GripRejectionEnable = %u\n", (flags & GripRejectionEnable) != 0 ? 1u : 0u);
  APPEND("GloveSupportEnable = %u\n", (flags & GloveSupportEnable) != 0 ? 1u : 0u);
  APPEND("USBConnected = %u\n", (flags & USBConnected) != 0 ? 1u : 0u);
  APPEND("HDMIConnected = %u\n", (flags & HDMIConnected) != 0 ? 1u : 0u);
  APPEND("LowBatteryLevel = %u\n", (flags & LowBatteryLevel) != 0 ? 1u : 0u);
  return ORVA_CMD_OK;
}

COMMAND(Orva_SetUXEvent) {
  /* Compared unsigned: a negative value is refused. */
  if (argsLen != 1 || static_cast<uint32_t>(args[0]) > 1u) return INVALID_ARGS("Orva_SetUXEvent");
  // Held across the read and the write back of uxFlags. Without it, a change to another flag made
  // under the same lock in between would be lost.
  MM_ScopedLock frame(pOrva->frameBoundaryLock);
  // Clears the grip bit, then sets it again if asked, and leaves the other flags alone. With grip
  // and USB set, an argument of 0 leaves USB set.
  pOrva->uxFlags = (pOrva->uxFlags & ~static_cast<uint32_t>(GripRejectionEnable)) |
                   (args[0] != 0 ? static_cast<uint32_t>(GripRejectionEnable) : 0u);
  return ORVA_CMD_OK;
}

COMMAND(Orva_SetIdleTimeout) {
  /* The range the framework sub-packet accepts for the same field. */
  if (argsLen != 1 || args[0] < kIdleTimeoutMin || args[0] > kIdleTimeoutMax) return INVALID_ARGS("Orva_SetIdleTimeout");
  // Taken after the argument check, so a refused value does not wait for the lock. Accepted values
  // run from -1 to 4000; -2 and 4001 get the usage text.
  MM_ScopedLock frame(pOrva->frameBoundaryLock);
  pOrva->fwkConfig.idleTimeoutMs = args[0];
  return ORVA_CMD_OK;
}

COMMAND(Orva_CommandSetTTW) {
  if (argsLen != 1) return INVALID_ARGS("Orva_CommandSetTTW");
  // Keeps the low 8 bits and drops the rest without refusing: 0x1E0 becomes 0xE0. The reply shows
  // the reduced mask.
  const uint16_t mask = static_cast<uint16_t>(args[0] & 0xFF);
  if (Orva_SetTTW(pOrva, mask) == ORVA_SUCCESS)
    APPEND("touch-to-wake mask = 0x%02X", static_cast<unsigned>(mask));
  else
    APPEND("Cannot change touch-to-wake mask at this time, please try again later\n");
  return ORVA_CMD_OK;
}

/* ---------------------------------------------------------------- algorithm commands */

COMMAND(OrvaAlgo_CommandHandler) {
  // Checked before anything else, as every command handled here needs the library's context.
  if (pOrva->pAlgoContext == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: Algo config not found", "OrvaAlgo_CommandHandler");
    return ORVA_CMD_FAILED;
  }
  // For an ordinary row the table supplies the id and the first argument is the value:
  // "enableBaselineUpdate 1" runs id 0 with value 1.
  uint32_t id = entry->subId;
  // A missing argument is passed on as a marker instead of being refused here, since it is the
  // library that knows which commands need a value.
  int32_t value = argsLen >= 1 ? args[0] : ORVA_ALGO_NO_VALUE;
  // For algoCommand the arguments shift by one place: "algoCommand 12 3" runs id 12 with value 3.
  // The unsigned comparison inside also refuses a negative id.
  if (entry->subId == kAlgoCommandSubId) {
    /* The library's ids are 8-bit: a larger one is refused, not cut to another command. */
    if (argsLen < 1 || static_cast<uint32_t>(args[0]) > kAlgoCommandMaxId) return INVALID_ARGS("OrvaAlgo_CommandHandler");
    id = static_cast<uint32_t>(args[0]);
    value = argsLen >= 2 ? args[1] : ORVA_ALGO_NO_VALUE;
  }
  /* The library always gets a buffer; a message it writes without one to go to is status 2. */
  char scratch[64];
  char *message = output != nullptr ? output : scratch;
  const uint32_t size = output != nullptr ? outputLen : static_cast<uint32_t>(sizeof scratch);

  // Keeps the library call apart from other work done under the frame-boundary lock. It is taken
  // only once the arguments have been accepted.
  MM_ScopedLock frame(pOrva->frameBoundaryLock);
  uint32_t length = 0;
  const int32_t r = vexa_exec_command(static_cast<vexa_context *>(pOrva->pAlgoContext), id, value, message, size,
                                      &length);
  // The reported length is not relied on to stay within the buffer; capping it keeps *used below
  // outputLen.
  if (length > size) length = size;
  // The library has already run the command at this point; it is just the message that has nowhere
  // to go.
  if (length != 0 && output == nullptr) return ORVA_CMD_NO_OUTPUT;
  /* The copied length counts the NUL; used does not. */
  *used = length != 0 ? length - 1 : 0;
  // The usage text is added after whatever message the library wrote, because *used has already
  // been moved past it. The lock is released first, as building that text touches no shared state.
  if (r == VEXA_MISSING_VALUE) {
    frame.leave();
    return INVALID_ARGS("OrvaAlgo_CommandHandler");
  }
  // A library failure becomes -1 in *result under an ORVA_CMD_OK status, so the client still gets
  // the message. Any other return value is passed through unchanged as the result.
  if (r == VEXA_FAIL) {
    MM_LOG(MM_LOG_ERROR, "vexa_exec_command(%u, %d) failed", static_cast<unsigned>(id), static_cast<int>(value));
    *result = -1;
  } else {
    *result = r;
  }
  return ORVA_CMD_OK;
}

/* ---------------------------------------------------------------- AFE commands */

COMMAND(OrvaAfe_CommandGetHwCap) {
  afe_hal_hw_cap cap;
  // Queried before any text is written; cap is not initialised, so its fields may be read only
  // after a success.
  if (OrvaAfe_GetHWCap(pOrva, &cap) != 0) return ORVA_CMD_QUERY_FAILED;
  APPEND("txLines = %u\n", static_cast<unsigned>(cap.txLines));
  APPEND("rxLines = %u\n", static_cast<unsigned>(cap.rxLines));
  APPEND("numButtons = %u\n", static_cast<unsigned>(cap.numButtons));
  APPEND("pitchSizeUm = %u\n", static_cast<unsigned>(cap.pitchSizeUm));
  APPEND("scanMode = ");
  TRY(print_scan_mode(output, outputLen, used, cap.scanMode));
  APPEND("numOpPts = %u\n", static_cast<unsigned>(cap.numOpPts));
  APPEND("numSigRanges = %u\n", static_cast<unsigned>(cap.numSigRanges));
  APPEND("supportFreqShift = %s\n", cap.supportFreqShift != 0 ? "true" : "false");
  APPEND("numNoiseUnit = %u\n", static_cast<unsigned>(cap.numNoiseUnit));
  APPEND("numNoiseUnitFreqShift = %u\n", static_cast<unsigned>(cap.numNoiseUnitFreqShift));
  APPEND("numNoiseFrameFreqShift = %u\n", static_cast<unsigned>(cap.numNoiseFrameFreqShift));
  APPEND("powerModeOpPts =\n");
  for (const OrvaCmdName &row : power_mode_names) {
    // The row's value picks the array element, and the row's name labels it in the reply.
    const afe_hal_power_mode_op_pts &pm = cap.powerModeOpPts[row.value];
    if (pm.supported == 0) continue;
    APPEND("\t%s:\n", row.name);
    // Modes without classes are left out but keep their number, so the printed indexes may have
    // gaps.
    for (unsigned j = 0; j < AFE_HAL_NUM_NOISE_HANDLING_MODES; ++j) {
      const afe_hal_noise_handling_mode &m = pm.noiseHandlingMode[j];
      if (m.numOfClasses == 0) continue;
      APPEND("\t\tnoiseHandlingMode[%u]:\n", j);
      APPEND("\t\t\tnumOfClasses = %u\n", static_cast<unsigned>(m.numOfClasses));
      APPEND("\t\t\tnumOfOpPtsPerClass = %u\n", static_cast<unsigned>(m.numOfOpPtsPerClass));
    }
  }
  return ORVA_CMD_OK;
}

COMMAND(OrvaAfe_CommandGetOpPts) {
  afe_hal_hw_cap cap;
  if (OrvaAfe_GetHWCap(pOrva, &cap) != 0) return ORVA_CMD_QUERY_FAILED;
  /* The table is copied into room for kMaxOpPts points. */
  if (cap.numOpPts > kMaxOpPts) {
    MM_LOG(MM_LOG_ERROR, "%s: invalid hardware capability", "OrvaAfe_CommandGetOpPts");
    return ORVA_CMD_FAILED;
  }
  afe_hal_op_pt pts[kMaxOpPts];
  // Points the query does not fill read as zero, with numFreq 0, and so list no frequencies.
  std::memset(pts, 0, sizeof pts);
  if (OrvaAfe_GetOpPts(pOrva, pts) != 0) return ORVA_CMD_QUERY_FAILED;
  for (unsigned i = 0; i < cap.numOpPts; ++i) {
    const afe_hal_op_pt &op = pts[i];
    APPEND("Operating Point #%u:\n", i);
    // Must precede the loop below, which reads op.freq up to numFreq. The heading is already
    // written by now, but the failing status makes the dispatcher report an empty reply.
    if (op.numFreq > kMaxFreqPerOpPt) {
      MM_LOG(MM_LOG_ERROR, "%s: operating point invalid!", "print_operating_point");
      return ORVA_CMD_FAILED;
    }
    APPEND("\tscanInterval = %lu\n", static_cast<unsigned long>(op.scanInterval));
    APPEND("\treportInterval = %lu\n", static_cast<unsigned long>(op.reportInterval));
    APPEND("\ttxVolt = %lu\n", static_cast<unsigned long>(op.txVolt));
    APPEND("\tintTime = %lu\n", static_cast<unsigned long>(op.intTime));
    APPEND("\tintGain = %lu\n", static_cast<unsigned long>(op.intGain));
    APPEND("\tscanMode = ");
    TRY(print_scan_mode(output, outputLen, used, op.scanMode));
    APPEND("\tafeMode = %u\n", static_cast<unsigned>(op.afeMode));
    APPEND("\tsigRangeIdx = %u\n", static_cast<unsigned>(op.sigRangeIdx));
    APPEND("\tfingerThreshold = %u\n", static_cast<unsigned>(op.fingerThreshold));
    APPEND("\tnumFreq = %u\n", static_cast<unsigned>(op.numFreq));
    APPEND("\n");
    // Numbering starts again at 0 for each operating point. That is why the setAfeOpPt help tells
    // the user to add numFreq to reach a second point of the same scan mode.
    for (unsigned j = 0; j < op.numFreq; ++j) {
      APPEND("\tFrequency Index #%u:\n", j);
      APPEND("\t\tburstFrequency = %u\n", static_cast<unsigned>(op.freq[j].burstFrequency));
      APPEND("\t\tpulseNum = %u\n", static_cast<unsigned>(op.freq[j].pulseNum));
      APPEND("\n");
    }
    APPEND("\n");
  }
  return ORVA_CMD_OK;
}

COMMAND(OrvaAfe_SetOpPt) {
  // Both locks, in the set order, are held from the checks to the final update, so the state that
  // was tested still holds when the parameters change.
  MM_ScopedLock busy(pOrva->afeBusyLock);
  MM_ScopedLock state(pOrva->stateLock);
  /* A negative index names no operating point. */
  if (argsLen != 1 || args[0] < 0 || args[0] > kMaxOpPtIndex) return INVALID_ARGS("OrvaAfe_SetOpPt");
  const int32_t index = args[0];
  afe_hal_hw_cap cap;
  uint32_t scanMode = 0;
  // The scan mode is asked for only if the capability query succeeded, and either failure gives
  // the same status.
  if (OrvaAfe_GetHWCap(pOrva, &cap) != 0 || OrvaAfe_GetParam(pOrva, SCAN_MODE, &scanMode) != 0)
    return ORVA_CMD_QUERY_FAILED;
  // Counts the points active mode offers: classes times points per class, summed over the noise
  // handling modes. A mode with 2 classes of 3 points adds 6; if it is the only one, indexes 0 to
  // 5 pass and 6 is refused.
  int32_t selectable = 0;
  for (const afe_hal_noise_handling_mode &m : cap.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE].noiseHandlingMode)
    selectable += static_cast<int32_t>(m.numOfClasses) * static_cast<int32_t>(m.numOfOpPtsPerClass);
  if (index >= selectable) return INVALID_ARGS("OrvaAfe_SetOpPt");
  // Comes after the index checks, so a bad index gets the usage text whatever state the framework
  // is in.
  if (pOrva->mState != STATE_STARTED)
    return refuse_state("OrvaAfe_SetOpPt", "operating point", pOrva, result, output, outputLen, used);
  // Compared as whole values, not as bits of a mask: the mode must be exactly one of the two.
  if (scanMode != AFE_HAL_SCAN_MODE_SELF && scanMode != AFE_HAL_SCAN_MODE_MUTUAL) {
    MM_LOG(MM_LOG_ERROR, "%s: Cannot change operating point from scan mode %u", "OrvaAfe_SetOpPt",
           static_cast<unsigned>(scanMode));
    *result = -1;
    APPEND("AFE is currently in a scan mode (%u) that doesn't allow changing operating points, please try again later",
           static_cast<unsigned>(scanMode));
    return ORVA_CMD_OK;
  }
  /* Both are always set; the controller's check decides which indexes it takes. */
  const uint32_t setMode = OrvaAfe_SetParam(pOrva, SCAN_MODE, AFE_HAL_SCAN_MODE_MUTUAL);
  const uint32_t setIndex = OrvaAfe_SetParam(pOrva, OP_PT_IDX, static_cast<uint32_t>(index));
  // The combined status is zero only when both sets succeeded. On a failure the update is skipped.
  if ((setMode | setIndex) != 0) {
    MM_LOG(MM_LOG_ERROR, "%s: Failed to set AFE parameter", "OrvaAfe_SetOpPt");
    return static_cast<uint8_t>(setMode | setIndex);
  }
  return update_params(pOrva, "OrvaAfe_SetOpPt");
}

COMMAND(OrvaAfe_PowerModeCommand) {
  // Just the number of arguments is checked before the locks. The mode itself is examined after
  // the state, so outside STATE_STARTED an unknown mode gets the state refusal, not the usage
  // text.
  if (argsLen != 1) return INVALID_ARGS("OrvaAfe_PowerModeCommand");
  MM_ScopedLock busy(pOrva->afeBusyLock);
  MM_ScopedLock state(pOrva->stateLock);
  if (pOrva->mState != STATE_STARTED)
    return refuse_state("OrvaAfe_PowerModeCommand", "sub-state", pOrva, result, output, outputLen, used);
  switch (args[0]) {
    case 1:
      /* The frame thread moves to the idle scan at its next eligible frame. */
      if (pOrva->mSubState == ACTIVE_MUTUAL) pOrva->forcedIdle = 1;
      // In any other sub-state the request changes nothing and still succeeds.
      return ORVA_CMD_OK;
    case 2: {
      /* The frame thread follows the AFE's change of scan mode. */
      const uint32_t set = OrvaAfe_SetParam(pOrva, SCAN_MODE, AFE_HAL_SCAN_MODE_MUTUAL);
      if (set != 0) {
        MM_LOG(MM_LOG_ERROR, "%s: Failed to set AFE parameter", "OrvaAfe_PowerModeCommand");
        return static_cast<uint8_t>(set);
      }
      return update_params(pOrva, "OrvaAfe_PowerModeCommand");
    }
    // An unknown mode. The locks are released in reverse order before the usage text is built,
    // since that needs neither of them.
    default:
      state.leave();
      busy.leave();
      return INVALID_ARGS("OrvaAfe_PowerModeCommand");
  }
}

COMMAND(OrvaAfe_CommandGetParams) {
  // With no arguments the walk covers every id in the name table; otherwise it covers the ids
  // given, in their order.
  const uint32_t count = argsLen > 0 ? static_cast<uint32_t>(argsLen) : ORVA_AFE_PARAM_NAME_COUNT;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = argsLen > 0 ? static_cast<uint32_t>(args[i]) : i;
    uint32_t value = 0;
    // An id that cannot be read is passed over without a line, so the reply may hold fewer lines
    // than ids were asked for.
    if (OrvaAfe_GetParam(pOrva, id, &value) != 0) continue;
    // Guards the index into the name table. An id beyond it is shown by number, such as "[20]" for
    // 20.
    if (id < ORVA_AFE_PARAM_NAME_COUNT)
      APPEND("%s", afe_param_names[id]);
    else
      APPEND("[%u]", static_cast<unsigned>(id));
    // Printed as signed, so a stored 0xFFFFFFFF shows as -1, matching how setAfeParams accepts it.
    APPEND(" = %d\n", static_cast<int>(value));
  }
  return ORVA_CMD_OK;
}

COMMAND(OrvaAfe_CommandSetParams) {
  if (argsLen == 0) return INVALID_ARGS("OrvaAfe_CommandSetParams");
  // Refused before the first pair is handled, so an unpaired argument list changes no parameter.
  if (argsLen % 2 != 0) {
    APPEND("Odd number of arguments! Arguments should be in id-value pair");
    return INVALID_ARGS("OrvaAfe_CommandSetParams");
  }
  /* The sets and the update run as one, apart from the frame thread's AFE changes. */
  MM_ScopedLock busy(pOrva->afeBusyLock);
  // Pairs are taken in order and a bad one does not stop the rest: it gets its own line and the
  // loop moves on.
  for (int32_t k = 0; k + 1 < argsLen; k += 2) {
    const uint32_t id = static_cast<uint32_t>(args[k]);
    const int32_t value = args[k + 1];
    /* Only the ids the console has a name for reach the controller. */
    if (named_param(id) && OrvaAfe_SetParam(pOrva, id, static_cast<uint32_t>(value)) == 0) {
      // Echoes the value that was sent, not one read back from the controller.
      APPEND("%s", afe_param_names[id]);
      APPEND(" = %d\n", static_cast<int>(value));
    } else {
      APPEND("[%u, %d] was bad\n", static_cast<unsigned>(id), static_cast<int>(value));
    }
  }
  // Runs once after all the pairs, even when some were bad, so the accepted ones take effect
  // together.
  if (OrvaAfe_UpdateParams(pOrva) == 0) {
    APPEND("SUCCESS\n");
  } else {
    *result = -1;
    APPEND("Parameter update FAILED!!!\n");
  }
  return ORVA_CMD_OK;
}

COMMAND(OrvaAfe_CommandGetParamsList) {
  APPEND("[ID]\t[Name]\n");
  // Uses the same test as setAfeParams, so the ids listed are the ones that command passes to the
  // controller; 10 to 13 do not appear.
  for (uint32_t id = 0; id < ORVA_AFE_PARAM_NAME_COUNT; ++id)
    if (named_param(id)) APPEND("%u\t%s\n", static_cast<unsigned>(id), afe_param_names[id]);
  return ORVA_CMD_OK;
}

COMMAND(OrvaAfe_CommandGetIrqState) {
  uint32_t level = 0xFF;
  const uint32_t status = OrvaAfe_GetIrqState(pOrva, &level);
  if (status != 0) return static_cast<uint8_t>(status);
  // Looks at the low byte alone: any nonzero value there is HIGH.
  APPEND("IRQ pin state: %s\n", (level & 0xFFu) != 0 ? "HIGH" : "LOW");
  return ORVA_CMD_OK;
}

COMMAND(OrvaAfe_IrqTimeout) {
  // Zero and negative values are refused before the cast below, which would turn -1 into
  // 4294967295 milliseconds.
  if (argsLen != 1 || args[0] <= 0) return INVALID_ARGS("OrvaAfe_IrqTimeout");
  return static_cast<uint8_t>(OrvaAfe_SetIrqTimeout(pOrva, static_cast<uint32_t>(args[0])));
}

COMMAND(OrvaAfe_Read) {
  // Checked before the arguments and whatever the word count, so even a one-word read needs the
  // large buffer. A buffer of exactly 36,864 bytes is refused; 36,865 is the smallest accepted.
  if (outputLen <= kMinReadOutput) {
    MM_LOG(MM_LOG_ERROR, "%s: Output buffer from caller is too small!", "OrvaAfe_Read");
    return ORVA_CMD_FAILED;
  }
  if (argsLen != 2 || args[1] < 1 || static_cast<uint32_t>(args[1]) > kMaxRegisterWords) {
    // The test on argsLen comes first because args[1] exists only from two arguments on. The extra
    // line explains the limit ahead of the usage text.
    if (argsLen >= 2 && args[1] > static_cast<int32_t>(kMaxRegisterWords))
      APPEND("Maximum %u words supported\n", static_cast<unsigned>(kMaxRegisterWords));
    return INVALID_ARGS("OrvaAfe_Read");
  }
  // Reduced to 16 bits: 0x12345 reads from 0x2345.
  const uint16_t address = static_cast<uint16_t>(args[0] & 0xFFFF);
  const uint16_t count = static_cast<uint16_t>(args[1]);
  /* A staging array of its own: the words never come from what the caller's buffer held. */
  uint16_t words[kMaxRegisterWords];
  std::memset(words, 0, sizeof words);
  // All the words are fetched in one call before any text is written, so a failed read leaves no
  // partial listing.
  const uint32_t status = OrvaAfe_ChipRead(pOrva, address, count, words);
  if (status != 0) return static_cast<uint8_t>(status);
  // Each word is shown at the next address: a read of 3 words from 0x0100 lists 0x0100, 0x0101 and
  // 0x0102.
  for (unsigned i = 0; i < count; ++i)
    APPEND("0x%04X = 0x%04X\n", static_cast<unsigned>(address) + i, static_cast<unsigned>(words[i]));
  return ORVA_CMD_OK;
}

COMMAND(OrvaAfe_Write) {
  // The first argument is the address and the rest are data. With no arguments at all this is -1,
  // which the tests below must cope with.
  const int32_t count = argsLen - 1;
  // The test on argsLen rules out a count of 0 or -1 before the unsigned comparison, so the array
  // below receives between 1 and 2,048 words.
  if (argsLen >= 2 && static_cast<uint32_t>(count) <= kMaxRegisterWords) {
    uint16_t words[kMaxRegisterWords];
    // Each word keeps its low 16 bits: 70000 is written as 4464 and -1 as 0xFFFF.
    for (int32_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(args[1 + i] & 0xFFFF);
    return static_cast<uint8_t>(
        OrvaAfe_ChipWrite(pOrva, static_cast<uint16_t>(args[0] & 0xFFFF), static_cast<uint16_t>(count), words));
  }
  // Compared signed, so a count of -1 or 0 goes straight to the usage text and the limit is
  // mentioned just when it was exceeded.
  if (count > static_cast<int32_t>(kMaxRegisterWords))
    APPEND("Maximum %u words supported\n", static_cast<unsigned>(kMaxRegisterWords));
  return INVALID_ARGS("OrvaAfe_Write");
}
