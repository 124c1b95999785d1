/* BU21150 device model: records, parameters, register image and operating-point conversion. */
#include "afe_hal_dev_bu21150.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "MMOSAL.h"
#include "afe_hal_calc_bu21150.h"
#include "afe_hal_config.h"
#include "afe_hal_dev_freq_shift.h"
#include "afe_hal_driver_bu21150.h"
#include "afe_hal_noise.h"
#include "orva_busywait.h"

namespace {

// The four modes are ORed into one capability word in fill_hw_cap, so each needs a bit of its own.
const uint16_t kSelf = AFE_HAL_SCAN_MODE_SELF;
const uint16_t kMutual = AFE_HAL_SCAN_MODE_MUTUAL;
const uint16_t kGestureSelf = AFE_HAL_SCAN_MODE_GESTURE_SELF;
const uint16_t kGestureMutual = AFE_HAL_SCAN_MODE_GESTURE_MUTUAL;

// Matches the larger selfRxCount of the two revisions, 41 against 40, so the buffer is allocated
// before the OTP read has settled the revision and fits either one.
const uint32_t kSelfBaselineCount = 41;

/* ---- panel-revision data ---- */
/* Everything that differs between the two panel revisions. */
struct PanelRevision {
  uint16_t general[14];  /* registers 0x09A-0x0B4 */
  uint16_t general2[7];  /* registers 0x0B6-0x0C2 */
  uint16_t dynamic[5];   /* registers 0x3C0-0x3C8 */
  // Holds each index from 0 to 39 exactly once in both tables. Keep it a true permutation when
  // editing, since a repeated index would mean another one is missing.
  uint8_t rxPermutation[AFE_HAL_RX_LINES];
  uint16_t selfRxCount;
  uint16_t mutualRxCount; /* samples per mutual row on the wire */
  // Equals 16 bytes plus two bytes per sample for 24 rows of mutualRxCount samples, the 21 mutual
  // and 3 noise rows set in afe_hal_dev_convert_scan_mode: 16 + 2 * 41 * 24 = 1984 and 16 + 2 * 42
  // * 24 = 2032.
  uint16_t frameReadSize;
  // Same sum with 15 rows: 16 + 2 * 41 * 15 = 1246 and 16 + 2 * 42 * 15 = 1276.
  uint16_t fsFrameReadSize;
};

// Indexed by panel_rev. Row 1 also serves as the starting assumption until afe_hal_dev_get_otp has
// read the chip, and the initialisers of the globals further down repeat its counts and
// permutation.
const PanelRevision kRevisions[2] = {
    /* revision 0: blank OTP */
    {{9497, 16168, 8455, 7460, 5903, 6672, 3089, 6423, 4879, 2326, 3083, 5391, 2064, 2056},
     {0, 2052, 0, 529, 1280, 19, 0},
     {68, 20, 1279, 0xFFFF, 0xFFFF},
     {3,  2,  1,  7,  6,  5,  10, 11, 9,  12, 0,  13, 14, 15, 16, 17, 8,  18, 20, 19,
      23, 24, 22, 21, 26, 25, 29, 28, 27, 31, 30, 32, 33, 34, 35, 36, 4,  37, 39, 38},
     40, 41, 1984, 1246},
    /* revision 1 */
    {{7455, 31, 8196, 9503, 7184, 6176, 1559, 4108, 2320, 4879, 3341, 4623, 4117, 4},
     {0, 0, 0, 1, 3072, 14, 17},
     {66, 5, 1535, 0xFFFF, 0xFFFF},
     {2,  1,  6,  5,  4,  9,  10, 8,  11, 0,  12, 13, 14, 15, 16, 7,  17, 19, 18, 22,
      23, 21, 20, 25, 24, 28, 27, 26, 30, 29, 31, 32, 33, 34, 35, 3,  36, 38, 37, 39},
     41, 42, 2032, 1276},
};

/* The stored window of 21 pulses, rising half. */
const uint16_t kDefaultWindow21[21] = {102, 130, 163, 201, 243, 291, 343, 399, 458, 520, 584,
                                       648, 710, 771, 828, 879, 925, 962, 992, 1012, 1022};

/* Fixed read-backs before the chip is initialised, by parameter id. */
struct DefaultReadBack {
  uint32_t id;
  uint32_t value;
};
// Searched by id in afe_hal_dev_get_param. The values stand apart from g_op_pts: INT_TIME reads
// 1466 here, while the operating-point rows hold 1244, so a change to one table does not carry
// over to the other.
const DefaultReadBack kDefaultReadBacks[] = {
    {SCAN_INTERVAL, 16666}, {REPORT_INTERVAL, 16666}, {BURST_FREQ, 362},      {PULSE_NUM, 54},
    {TX_VOLTAGE, 5500},     {INT_TIME, 1466},         {INT_GAIN, 1},          {SCAN_MODE, 2},
    {SIG_RANGE_IDX, 0},     {FINGER_THRESHOLD, 150},  {OP_PT_IDX, 4},         {NUM_DISABLED_EDGE_RX, 0},
    {FREQ_IDX, 0},
};

/* Threshold-width lengths of the last pulse-count limit, in ticks. */
float s_full_length = 0.0f;
// s_full_length belongs to the pulse count that was asked for, this one to the count left after
// the limit. afe_hal_dev_check_pulse_num compares both with a newly reported width to decide
// whether the limit must move.
float s_limited_length = 0.0f;

// Returns a reference, so the same call reads, assigns or masks a register in an image. Addresses
// advance by 2 for each 16-bit register.
inline uint16_t &reg(uint16_t *image, uint32_t address) { return AFE_HAL_REG(image, address); }
// Touches the copy in memory and not the chip. A change takes effect once write_general or
// write_dynamic sends the block, and g_current_reg must already exist.
inline uint16_t &cur(uint32_t address) { return AFE_HAL_REG(g_current_reg, address); }

// Applied to g_init_reg with revision 1 when the defaults are built, and to g_current_reg with the
// detected revision after the OTP read.
void write_revision_registers(uint16_t *image, const PanelRevision &r) {
  for (uint32_t i = 0; i < 14; ++i) reg(image, 0x09A + 2 * i) = r.general[i];
  for (uint32_t i = 0; i < 7; ++i) reg(image, 0x0B6 + 2 * i) = r.general2[i];
  for (uint32_t i = 0; i < 5; ++i) reg(image, 0x3C0 + 2 * i) = r.dynamic[i];
}

// Groups the modes that scan self units and no mutual or noise rows; afe_hal_dev_convert_scan_mode
// sets the row counts by this test.
bool is_self_type(uint16_t mode) { return mode == kSelf || mode == kGestureSelf; }
bool is_mutual_request(uint16_t mode) { return mode == kMutual || mode == kGestureMutual; }

/* round(x) of the chip's tick registers: single precision, plus 0.5, truncated; clamped to the
 * 16-bit register, and a NaN or a negative count gives 0. */
uint16_t tick_register(double x) {
  // For example 12.6 becomes 13.1 and is cut to 13, while 0.4 becomes 0.9 and gives 0.
  double v = static_cast<double>(static_cast<float>(x)) + 0.5;
  // The comparison is negated on purpose: a NaN fails v >= 1.0 and returns here, whereas v < 1.0
  // would let it through to the integer cast.
  if (!(v >= 1.0)) return 0;
  if (v >= 65535.0) return 0xFFFF;
  return static_cast<uint16_t>(v);
}

// Takes the address of a global record pointer. On failure the pointer stays null, and records
// made earlier stay allocated until afe_hal_dev_close releases them.
template <typename T>
afe_hal_status create(T **record, uint32_t count) {
  /* A retried creation reuses what an earlier, failed one made. */
  if (!*record) *record = static_cast<T *>(MM_MALLOC(sizeof(T) * count));
  if (!*record) return AFE_HAL_ERR_NO_MEMORY;
  // Runs for a reused record too, so a retry starts from zero just like a first creation. T has to
  // be plain data for this to be valid.
  std::memset(*record, 0, sizeof(T) * count);
  return AFE_HAL_SUCCESS;
}

// Clearing the pointer makes a second release do nothing and lets a later create() allocate
// afresh.
template <typename T>
void release(T **record) {
  if (*record) {
    MM_FREE(*record);
    *record = nullptr;
  }
}

// Bounded by the size of each field, so a longer string would be cut but still terminated. The
// afeId field keeps its zero until afe_hal_dev_get_otp fills it in.
void fill_info(afe_hal_info *info) {
  std::snprintf(info->vendor, sizeof info->vendor, "%s", "VOV");
  std::snprintf(info->productName, sizeof info->productName, "%s", "Zoriv Eder");
  std::snprintf(info->halVersion, sizeof info->halVersion, "%s", "VE1101D_13307U_Z5");
}

// Assigns selected fields and relies on create() having zeroed the rest.
void fill_hw_cap(afe_hal_hw_cap *cap) {
  cap->txLines = AFE_HAL_TX_LINES;
  cap->rxLines = AFE_HAL_RX_LINES;
  cap->numButtons = 0;
  cap->pitchSizeUm = 3226;
  cap->scanMode = kSelf | kMutual | kGestureSelf | kGestureMutual;
  afe_hal_power_mode_op_pts &active = cap->powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE];
  active.supported = 1;
  // Two classes of four points give the eight values 0 to 7 that OP_PT_IDX accepts in store_param.
  active.noiseHandlingMode[0].numOfClasses = 2;
  active.noiseHandlingMode[0].numOfOpPtsPerClass = 4;
  afe_hal_power_mode_op_pts &gesture = cap->powerModeOpPts[AFE_HAL_POWER_MODE_GESTURE_ACTIVE];
  gesture.supported = 0;
  gesture.noiseHandlingMode[0].numOfClasses = 1;
  gesture.noiseHandlingMode[0].numOfOpPtsPerClass = 4;
  cap->numOpPts = AFE_HAL_NUM_OP_PTS;
  cap->numSigRanges = 2;
  cap->supportFreqShift = 1;
  cap->numNoiseUnit = 3;
  cap->numNoiseUnitFreqShift = 30;
  cap->numNoiseFrameFreqShift = 1;
}

// Fills the table that afe_hal_get_op_pt_idx indexes by mode and scan interval. Every row gets the
// same four burst frequencies and differs in intervals, mode and pulse counts.
void fill_op_pts(afe_hal_op_pt *pts) {
  struct Row {
    uint32_t scan, report;
    uint16_t mode;
    bool slow;
  };
  // The row order is fixed by afe_hal_get_op_pt_idx: mutual fast and slow at 0 and 1, self fast
  // and slow at 2 and 3, gesture self at 4, gesture mutual at 5. store_param also relies on rows 0
  // and 1 being the mutual ones.
  const Row rows[AFE_HAL_NUM_OP_PTS] = {
      {8333, 8333, kMutual, false},          {16666, 16666, kMutual, true},
      {8333, 1000000, kSelf, false},         {16666, 1000000, kSelf, true},
      {8333, 0, kGestureSelf, false},        {8333, 8333, kGestureMutual, false},
  };
  const uint16_t freqs[AFE_HAL_NUM_TABLE_FREQ] = {362, 321, 250, 220};
  // The count falls along with the frequency, which keeps the burst about equally long: 24 pulses
  // at 362 kHz take 66 us and 14 pulses at 220 kHz take 64 us.
  const uint16_t pulsesFast[AFE_HAL_NUM_TABLE_FREQ] = {24, 21, 16, 14};
  const uint16_t pulsesSlow[AFE_HAL_NUM_TABLE_FREQ] = {54, 47, 37, 32};
  for (uint32_t i = 0; i < AFE_HAL_NUM_OP_PTS; ++i) {
    afe_hal_op_pt &p = pts[i];
    p.scanInterval = rows[i].scan;
    p.reportInterval = rows[i].report;
    // 5500 here and the gain of 1 below are the single values store_param accepts for these two
    // parameters.
    p.txVolt = 5500;
    p.intTime = 1244;
    p.intGain = 1;
    p.scanMode = rows[i].mode;
    p.afeMode = 0;
    p.sigRangeIdx = 0;
    p.fingerThreshold = 150;
    p.numDisabledEdgeRx = 0;
    p.freqIdx = 0;
    p.numFreq = AFE_HAL_NUM_TABLE_FREQ;
    for (uint32_t f = 0; f < AFE_HAL_NUM_TABLE_FREQ; ++f) {
      p.freq[f].burstFrequency = freqs[f];
      p.freq[f].pulseNum = rows[i].slow ? pulsesSlow[f] : pulsesFast[f];
    }
  }
}

// Builds the image from zero, so a register not named below starts at 0. The steps overlap in
// places, and a later one overrides an earlier one.
void fill_default_image(uint16_t *image) {
  std::memset(image, 0, AFE_HAL_REG_IMAGE_SIZE);
  struct Value {
    uint16_t address, value;
  };
  const Value general[] = {
      {0x000, 3},    {0x004, 1},    {0x006, 1},  {0x00A, 1},   {0x010, 25}, {0x01A, 3},   {0x01C, 11},
      {0x022, 150},  {0x024, 1536}, {0x026, 35}, {0x07C, 15},  {0x07E, 1921}, {0x080, 1}, {0x084, 20},
      {0x086, 1},    {0x0C4, 30},   {0x0C6, 5},  {0x0C8, 25},  {0x0CC, 263}, {0x0CE, 1},
  };
  for (const Value &v : general) reg(image, v.address) = v.value;

  const Value dynamic[] = {
      {0x200, 7168}, {0x202, 256},  {0x204, 3860}, {0x20C, 26}, {0x20E, 1},   {0x3BE, 5},
      {0x3CA, 1},    {0x3CC, 21},   {0x3D0, 1},    {0x3D2, 3},  {0x3D6, 24},  {0x3D8, 0xFFFF},
      {0x3DC, 56},   {0x3DE, 41},
  };
  for (const Value &v : dynamic) reg(image, v.address) = v.value;
  // Writes the rising half forwards and its mirror backwards: i = 0 fills taps 0 and 41, i = 20
  // fills taps 20 and 21. The result is a symmetric window of 42 taps, with the remaining taps
  // left at zero.
  for (uint32_t i = 0; i < 21; ++i) {
    reg(image, AFE_HAL_REG_WINDOW + 2 * i) = kDefaultWindow21[i];
    reg(image, AFE_HAL_REG_WINDOW + 2 * (41 - i)) = kDefaultWindow21[i];
  }
  // Both ends are included, which makes 21 registers here and 64 in the next loop.
  for (uint32_t a = 0x312; a <= 0x33A; a += 2) reg(image, a) = 8995;
  for (uint32_t a = 0x33E; a <= 0x3BC; a += 2) reg(image, a) = 1028;
  // These two lie inside the range just filled, so they have to be set after the loop.
  reg(image, 0x33E) = 1036;
  reg(image, 0x352) = 1036;
  write_revision_registers(image, kRevisions[1]);
}

// Switches the globals that describe the frame format. rev is used as an index without a check and
// must be 0 or 1. Call it together with write_revision_registers, or the register image and the
// sizes would describe different panels.
void set_revision_values(uint32_t rev) {
  const PanelRevision &r = kRevisions[rev];
  selfRxCount = r.selfRxCount;
  mutualRxCount = r.mutualRxCount;
  frameReadSize = r.frameReadSize;
  fsFrameReadSize = r.fsFrameReadSize;
  // The self map is the identity for both revisions; what changes between them is selfRxCount.
  for (uint32_t i = 0; i < AFE_HAL_SELF_RX_MAP_SIZE; ++i) selfRxMap[i] = static_cast<uint8_t>(i);
  std::memcpy(rxPermutation, r.rxPermutation, sizeof rxPermutation);
}

// Copies operating point 0: mutual mode, 8333 us, 362 kHz and 24 pulses. g_op_pts must be filled
// first.
void default_op_pt_req(afe_hal_op_pt_req *req) {
  std::memset(req, 0, sizeof *req);
  const afe_hal_op_pt &p = g_op_pts[0];
  req->scanInterval = p.scanInterval;
  req->reportInterval = p.reportInterval;
  req->txVolt = p.txVolt;
  req->intTime = p.intTime;
  req->intGain = p.intGain;
  req->fingerThreshold = p.fingerThreshold;
  req->sigRangeIdx = p.sigRangeIdx;
  req->numDisabledEdgeRx = p.numDisabledEdgeRx;
  req->scanMode = p.scanMode;
  // A valid table index makes the conversion take frequency and pulse count from g_op_pts; the two
  // values copied next match that entry.
  req->freqIdx = 0;
  req->burstFreq = p.freq[0].burstFrequency;
  req->pulseNum = p.freq[0].pulseNum;
}

// The marker in sigRangeIdx is what afe_hal_dev_convert_op_pt tests to recognise a point that was
// never set, so it must not be a usable range index.
void unset_op_pt_req(afe_hal_op_pt_req *req) {
  std::memset(req, 0, sizeof *req);
  req->fingerThreshold = AFE_HAL_OP_PT_UNSET;
  req->sigRangeIdx = AFE_HAL_OP_PT_UNSET;
}

/* Burst frequency and pulse count in effect for an operating point. */
void freq_in_effect(const afe_hal_op_pt_req *p, uint16_t *burstFreq, uint16_t *pulseNum) {
  *burstFreq = p->burstFreq;
  *pulseNum = p->pulseNum;
  // An index outside the table, such as -1, leaves the request's own numbers in force. For mutual
  // mode at 8333 us, index 2 gives 250 kHz and 16 pulses whatever burstFreq and pulseNum hold.
  if (p->freqIdx >= 0 && p->freqIdx < static_cast<int16_t>(AFE_HAL_NUM_TABLE_FREQ)) {
    const afe_hal_op_pt &e = g_op_pts[afe_hal_get_op_pt_idx(p->scanMode, p->scanInterval)];
    *burstFreq = e.freq[p->freqIdx].burstFrequency;
    *pulseNum = e.freq[p->freqIdx].pulseNum;
  }
}

// The image is one continuous buffer that starts with the general block; the dynamic block follows
// directly after AFE_HAL_REG_GENERAL_SIZE bytes.
afe_hal_status write_general(uint16_t mode) {
  return afe_hal_driver_write_reg_general(reinterpret_cast<const uint8_t *>(g_current_reg),
                                          AFE_HAL_REG_GENERAL_SIZE, mode);
}

// Sends the whole dynamic block. Index and table bits must be final before the call, which is why
// the write functions run afe_hal_dev_set_index_param first.
afe_hal_status write_dynamic(uint16_t mode) {
  return afe_hal_driver_write_reg_dynamic(
      reinterpret_cast<const uint8_t *>(g_current_reg) + AFE_HAL_REG_GENERAL_SIZE, AFE_HAL_REG_DYNAMIC_SIZE, mode);
}

/* Record-keeping of a successful operating-point write. */
void written() {
  *g_write_op_pt = *g_request_op_pt;
  g_param->opPtPending = 1;
  g_param->staleFrameCount = 0;
  g_param->tableRecoveryCount = 0;
  // Decided by g_current_op_pt, which this function does not change, and not by the point just
  // written. The count stops at 255 instead of wrapping to 0, and a non-self point resets it.
  if (is_self_type(g_current_op_pt->scanMode)) {
    if (g_param->selfWriteCount < 0xFF) ++g_param->selfWriteCount;
  } else {
    g_param->selfWriteCount = 0;
  }
}

// Recovers the burst period from the registers. The integration-time and burst-frequency
// converters each take off 2 ticks, so for the same integration time the three registers add up to
// half a period less 4. Doubling that and adding 8 gives the full period, apart from rounding.
float pulse_period_ticks() {
  return 8.0f + 2.0f * static_cast<float>(cur(AFE_HAL_REG_INT_TIME) + cur(AFE_HAL_REG_TICK_OFFSET) +
                                          cur(AFE_HAL_REG_BURST_GAP));
}

// Fixed part of the burst length, before any pulse. With the values of fill_default_image it is 25
// + 7 + 0 = 32 ticks.
float burst_base_ticks() { return static_cast<float>(cur(0x010)) + 7.0f + static_cast<float>(cur(0x014)); }

/* Pulses that fit a threshold width: trunc((width - base - 23) / per), at least 0. */
uint32_t pulses_for_width(float width, float base, float per) {
  // With width 1237, base 32 and per 62 this is 1182 / 62 = 19.06, so 19 pulses fit. The cut-off
  // remainder means that between 23 and per + 23 ticks stay free, which
  // afe_hal_dev_check_pulse_num builds on.
  float p = std::trunc((width - base - 23.0f) / per);
  if (!(p > 0.0f)) return 0;
  if (p > 128.0f) return 128;
  return static_cast<uint32_t>(p);
}

// Raises 0 to 1 because the pulse register stores the count less one, and caps at the number of
// window taps so that the coefficients have room.
uint32_t limit_pulses(uint32_t p) { return p < 1 ? 1 : (p > AFE_HAL_WINDOW_TAPS ? AFE_HAL_WINDOW_TAPS : p); }

}  // namespace

extern "C" {

// These records are made by afe_hal_dev_init_param and freed by afe_hal_dev_close; outside that
// span the pointers are null.
afe_hal_info *g_info = nullptr;
afe_hal_hw_cap *g_hw_cap = nullptr;
afe_hal_op_pt *g_op_pts = nullptr;
afe_hal_dev_param *g_param = nullptr;
// Edited by afe_hal_dev_set_param and turned into registers by the settings functions. A change
// here does not reach the chip by itself.
afe_hal_op_pt_req *g_request_op_pt = nullptr;
// The last point written successfully, copied from the request by written(). It decides which
// transition a write has to perform and what afe_hal_dev_get_param reports.
afe_hal_op_pt_req *g_write_op_pt = nullptr;
afe_hal_op_pt_req *g_current_op_pt = nullptr;
// Holds the defaults, while g_current_reg starts as a copy of them and is the image the converters
// modify and the write functions send.
uint16_t *g_init_reg = nullptr;
uint16_t *g_current_reg = nullptr;
uint16_t *g_self_baseline_buf = nullptr;
uint8_t g_spi_error_state = 0;

// This and the following initialisers repeat revision 1. set_revision_values overwrites them, so
// change them together with kRevisions.
uint16_t selfRxCount = 41;
uint16_t mutualRxCount = 42;
uint16_t frameReadSize = 2032;
uint16_t fsFrameReadSize = 1276;
uint8_t selfRxMap[AFE_HAL_SELF_RX_MAP_SIZE] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                               14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                               28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
uint8_t rxPermutation[AFE_HAL_RX_LINES] = {2,  1,  6,  5,  4,  9,  10, 8,  11, 0,  12, 13, 14, 15,
                                           16, 7,  17, 19, 18, 22, 23, 21, 20, 25, 24, 28, 27, 26,
                                           30, 29, 31, 32, 33, 34, 35, 3,  36, 38, 37, 39};

/* ---------------------------------------------------------------- creation and release */

void afe_hal_dev_default_param(afe_hal_dev_param *param) {
  // Both values outlive the reset, so param must already hold defined contents. On first creation
  // create() has zeroed the record and both are 0.
  uint8_t driverReady = param->driverReady, panelRev = param->panel_rev;
  std::memset(param, 0, sizeof *param);
  param->lastWrittenIndex = 0;
  // Starts out different from lastWrittenIndex, which is 0.
  param->lastReadIndex = 0xFFFF;
  param->lastFrameNo = 255;
  param->driverReady = driverReady;
  param->panel_rev = panelRev;
}

// Each record is tested by itself, so a missing one is skipped silently. The request also needs
// the table, from which its values are copied.
void afe_hal_dev_default_op_pt_req(void) {
  if (g_request_op_pt && g_op_pts) default_op_pt_req(g_request_op_pt);
  if (g_write_op_pt) unset_op_pt_req(g_write_op_pt);
  if (g_current_op_pt) unset_op_pt_req(g_current_op_pt);
}

// Creates and fills the records in dependency order and stops at the first failure. What already
// exists stays allocated: a second call reuses and refills it, and afe_hal_dev_close frees it.
afe_hal_status afe_hal_dev_init_param(void) {
  afe_hal_status st;
  if ((st = create(&g_info, 1)) != 0) return st;
  fill_info(g_info);
  if ((st = create(&g_hw_cap, 1)) != 0) return st;
  fill_hw_cap(g_hw_cap);
  if ((st = create(&g_op_pts, AFE_HAL_NUM_OP_PTS)) != 0) return st;
  fill_op_pts(g_op_pts);
  if ((st = create(&g_param, 1)) != 0) return st;
  afe_hal_dev_default_param(g_param);
  g_spi_error_state = 0;
  if ((st = create(&g_request_op_pt, 1)) != 0) return st;
  if ((st = create(&g_write_op_pt, 1)) != 0) return st;
  if ((st = create(&g_current_op_pt, 1)) != 0) return st;
  // Needs the filled table and all three point records, hence its place after them.
  afe_hal_dev_default_op_pt_req();
  if ((st = create(&g_init_reg, AFE_HAL_REG_IMAGE_WORDS)) != 0) return st;
  fill_default_image(g_init_reg);
  if ((st = create(&g_current_reg, AFE_HAL_REG_IMAGE_WORDS)) != 0) return st;
  // Must precede the calculation parameters, whose block sizes are worked out from the row counts
  // in g_current_reg.
  std::memcpy(g_current_reg, g_init_reg, AFE_HAL_REG_IMAGE_SIZE);
  if ((st = create(&g_request_calc_param, 1)) != 0) return st;
  afe_hal_dev_update_calc_param();
  if ((st = create(&g_current_calc_param, 1)) != 0) return st;
  // The current set starts as an exact copy of the requested one.
  std::memcpy(g_current_calc_param, g_request_calc_param, sizeof *g_current_calc_param);
  if ((st = afe_hal_calc_init()) != 0) return st;
  if ((st = afe_hal_init_index_param()) != 0) return st;
  if ((st = afe_hal_init_noise_baseline()) != 0) return st;
  if ((st = create(&g_self_baseline_buf, kSelfBaselineCount)) != 0) return st;
  // Assumes revision 1 until afe_hal_dev_get_otp replaces it, in line with the registers
  // fill_default_image wrote.
  set_revision_values(1);
  s_full_length = 0.0f;
  s_limited_length = 0.0f;
  return AFE_HAL_SUCCESS;
}

afe_hal_status afe_hal_dev_open(void) {
  afe_hal_status st = afe_hal_driver_open();
  if (st != 0) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_open() failed");
  return st;
}

// Frees everything even when the driver fails to close, and returns that driver status at the end.
// Records that were never created are skipped by release(), so it also cleans up after a partial
// initialisation.
afe_hal_status afe_hal_dev_close(void) {
  afe_hal_status st = afe_hal_driver_close();
  if (st != 0) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_close() failed");
  release(&g_info);
  release(&g_hw_cap);
  release(&g_op_pts);
  release(&g_param);
  release(&g_init_reg);
  release(&g_current_reg);
  release(&g_request_op_pt);
  release(&g_write_op_pt);
  release(&g_current_op_pt);
  release(&g_request_calc_param);
  release(&g_current_calc_param);
  afe_hal_calc_exit();
  afe_hal_exit_index_param();
  afe_hal_exit_noise_baseline();
  release(&g_self_baseline_buf);
  return st;
}

// Maps a mode and interval to a row of g_op_pts. An interval equal to the split counts as slow.
// Gesture modes have one row each regardless of interval, and a mode that matches no case gets row
// 5, so the result is a valid index for any input.
uint16_t afe_hal_get_op_pt_idx(uint16_t scanMode, uint32_t scanInterval) {
  switch (scanMode) {
    case kSelf:
      return scanInterval < AFE_HAL_RATE_SPLIT_US ? 2 : 3;
    case kGestureSelf:
      return 4;
    case kMutual:
      return scanInterval < AFE_HAL_RATE_SPLIT_US ? 0 : 1;
    default:
      return 5;
  }
}

/* ---------------------------------------------------------------- parameters */

namespace {

// 10, 11 and 13 are gaps in the id range. An id that passes here still has to have a case in
// store_param.
bool supported_id(uint32_t id) { return id <= AFE_HAL_PARAM_ID_MAX && id != 10 && id != 11 && id != 13; }

/* Stores a value of a supported id into req when it is accepted. */
afe_hal_status store_param(afe_hal_op_pt_req *req, uint32_t id, uint32_t value) {
  // The table and the last written point are required for every id, although the OP_PT_IDX case is
  // the one that reads them.
  if (!req || !g_write_op_pt || !g_op_pts) return AFE_HAL_ERR_INVALID_PARAM;
  const afe_hal_status bad = AFE_HAL_ERR_INVALID_PARAM;
  switch (id) {
    case SCAN_INTERVAL:
      if (value > 0xFFFF) return bad;
      req->scanInterval = value;
      break;
    case REPORT_INTERVAL:
      // Not compared with the scan interval here, since the two are set one at a time. The
      // comparison happens in afe_hal_dev_convert_op_pt, for self modes with freqIdx at -1.
      req->reportInterval = value;
      break;
    case BURST_FREQ:
      req->burstFreq = static_cast<uint16_t>(value);
      break;
    case PULSE_NUM:
      if (value < 1 || value > AFE_HAL_WINDOW_TAPS) return bad;
      req->pulseNum = static_cast<uint16_t>(value);
      break;
    case TX_VOLTAGE:
      if (value != 5500) return bad;
      req->txVolt = value;
      break;
    case INT_TIME:
      if (value < 89 || value > 5732) return bad;
      req->intTime = value;
      break;
    case INT_GAIN:
      if (value != 1) return bad;
      req->intGain = value;
      break;
    case SCAN_MODE:
      // Gesture modes are refused, so they cannot be requested through this parameter.
      if (value != kSelf && value != kMutual) return bad;
      req->scanMode = static_cast<uint16_t>(value);
      break;
    case SIG_RANGE_IDX:
      if (value > 1) return bad;
      req->sigRangeIdx = static_cast<uint16_t>(value);
      break;
    case FINGER_THRESHOLD:
      if (value > 0xFFFF) return bad;
      req->fingerThreshold = static_cast<uint16_t>(value);
      break;
    case OP_PT_IDX: {
      uint16_t w = g_write_op_pt->scanMode;
      // Accepted when the last written point is in self or mutual mode. This looks at
      // g_write_op_pt and not at the mode held in req.
      if (value > 7 || (w != kSelf && w != kMutual)) return bad;
      // 0 to 3 select the fast mutual row and 4 to 7 the slow one, with the remainder as frequency
      // index. For value 6, row 1 and i = 2 give 16666 us, 250 kHz and 37 pulses.
      const afe_hal_op_pt &e = g_op_pts[value <= 3 ? 0 : 1];
      uint32_t i = value <= 3 ? value : value - 4;
      req->scanInterval = e.scanInterval;
      req->reportInterval = e.reportInterval;
      req->burstFreq = e.freq[i].burstFrequency;
      req->pulseNum = e.freq[i].pulseNum;
      req->freqIdx = static_cast<int16_t>(i);
      // Both rows used above are mutual, so leaving self mode by this route also has to change the
      // requested mode.
      if (w == kSelf) req->scanMode = kMutual;
      break;
    }
    case NUM_DISABLED_EDGE_RX:
      if (value > 20) return bad;
      req->numDisabledEdgeRx = static_cast<uint16_t>(value);
      break;
    case FREQ_IDX: {
      // Read as signed so that 0xFFFFFFFF arrives as -1, which selects the request's own frequency
      // and pulse count over the table.
      int32_t v = static_cast<int32_t>(value);
      if (v < -1 || v > 3) return bad;
      req->freqIdx = static_cast<int16_t>(v);
      break;
    }
    default:
      return bad;
  }
  return AFE_HAL_SUCCESS;
}

}  // namespace

// Changes the request alone. The value is converted and sent by the next afe_hal_dev_init_settings
// or afe_hal_dev_update_settings.
afe_hal_status afe_hal_dev_set_param(uint32_t id, uint32_t value) {
  if (!supported_id(id)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_set_param() failed");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  return store_param(g_request_op_pt, id, value);
}

afe_hal_status afe_hal_dev_check_param(uint32_t id, uint32_t value) {
  if (!supported_id(id) || !g_request_op_pt) return AFE_HAL_ERR_INVALID_PARAM;
  // Runs the same checks on a copy, so the real request stays as it was whatever the outcome.
  afe_hal_op_pt_req scratch = *g_request_op_pt;
  return store_param(&scratch, id, value);
}

// In the opened state the answer comes from kDefaultReadBacks. In any other state it comes from
// the last written point, so a value that was set but not yet written does not show.
afe_hal_status afe_hal_dev_get_param(uint32_t id, uint32_t *value, uint8_t state) {
  bool supported = supported_id(id);
  if (!supported) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_get_param() failed , unsupported paramater");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  if (!value) return AFE_HAL_ERR_INVALID_PARAM;
  if (state == AFE_HAL_STATE_OPENED) {
    for (const DefaultReadBack &d : kDefaultReadBacks) {
      if (d.id == id) {
        *value = d.value;
        return AFE_HAL_SUCCESS;
      }
    }
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  const afe_hal_op_pt_req *w = g_write_op_pt;
  if (!w || !g_op_pts) return AFE_HAL_ERR_INVALID_PARAM;
  uint16_t burstFreq = 0, pulseNum = 0;
  // With a table index in force, BURST_FREQ and PULSE_NUM report the table entry and not the
  // numbers stored in the point.
  freq_in_effect(w, &burstFreq, &pulseNum);
  switch (id) {
    case SCAN_INTERVAL: *value = w->scanInterval; break;
    case REPORT_INTERVAL: *value = w->reportInterval; break;
    case BURST_FREQ: *value = burstFreq; break;
    case PULSE_NUM: *value = pulseNum; break;
    case TX_VOLTAGE: *value = w->txVolt; break;
    case INT_TIME: *value = w->intTime; break;
    case INT_GAIN: *value = w->intGain; break;
    case SCAN_MODE: *value = w->scanMode; break;
    case SIG_RANGE_IDX: *value = w->sigRangeIdx; break;
    case FINGER_THRESHOLD: *value = w->fingerThreshold; break;
    case OP_PT_IDX: {
      int32_t idx = w->freqIdx;
      // Reverses the split in store_param: frequency index 2 at 16666 us reads back as 6, at 8333
      // us as 2.
      if (w->scanInterval == 16666 && (w->scanMode == kSelf || w->scanMode == kMutual)) idx += 4;
      *value = static_cast<uint32_t>(idx);
      break;
    }
    case NUM_DISABLED_EDGE_RX: *value = w->numDisabledEdgeRx; break;
    // Widened through a signed type, so -1 comes back as 0xFFFFFFFF, the same form store_param
    // accepts.
    case FREQ_IDX: *value = static_cast<uint32_t>(static_cast<int32_t>(w->freqIdx)); break;
    default: return AFE_HAL_ERR_INVALID_PARAM;
  }
  return AFE_HAL_SUCCESS;
}

/* ---------------------------------------------------------------- single converters */

afe_hal_status afe_hal_dev_write_reg16(uint32_t address, uint16_t value, uint16_t scanMode) {
  // Sends the value in the byte order of the processor and bypasses g_current_reg, so a later
  // block write replaces it with whatever the image holds.
  uint8_t bytes[2];
  std::memcpy(bytes, &value, sizeof bytes);
  return afe_hal_driver_write_reg_addr(address, bytes, sizeof bytes, scanMode);
}

afe_hal_status afe_hal_dev_check_burst_freq(uint32_t intTime, uint16_t burstFreq) {
  // Solves the formula of afe_hal_dev_convert_burst_freq for the frequency. The 2.0 is its fixed
  // part with a gap of 0, and 129.0 is the same with a gap of 127. For t + g = 29 the limits are
  // about 71.2 and 362.9 kHz, so 362 passes and 363 is refused.
  double t = intTime / AFE_HAL_TICK_NS;
  double g = cur(AFE_HAL_REG_TICK_OFFSET);
  float lowest = static_cast<float>(1000000.0 / ((t + g + 129.0) * 88.88));
  float highest = static_cast<float>(1000000.0 / ((t + g + 2.0) * 88.88));
  if (lowest <= static_cast<float>(burstFreq) && highest >= static_cast<float>(burstFreq)) return AFE_HAL_SUCCESS;
  MM_LOG(MM_LOG_ERROR, "[ZizozURO] burst_freq setting error");
  return AFE_HAL_ERR_INVALID_PARAM;
}

afe_hal_status afe_hal_dev_check_report_interval_us(uint32_t scanInterval, uint32_t reportInterval) {
  // An interval of 0 passes, as do equal intervals; a report interval that is set but shorter than
  // a scan is refused.
  if (reportInterval > 0 && reportInterval < scanInterval) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] scan_interval_us setting error");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  return AFE_HAL_SUCCESS;
}

// Does two jobs: it first writes to the chip directly where a gesture mode is entered or
// restarted, then rebuilds the mode-dependent part of the register image. If a direct write fails
// it returns before the image is touched.
afe_hal_status afe_hal_dev_convert_scan_mode(uint16_t mode) {
  const uint16_t w = g_write_op_pt->scanMode;
  afe_hal_status st;
  // Restarting gesture self passes through this block and the third one as well, so RES2 goes to 3
  // and then to 0, with a wait after each.
  if (w == kGestureSelf && mode == kGestureSelf) {
    if ((st = afe_hal_dev_write_reg16(AFE_HAL_REG_AUTO_WAKEUP, 0, mode)) != 0) {
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] AUTO_WAKEUP_MODE = 0 write error");
      return st;
    }
    if ((st = afe_hal_dev_write_reg16(AFE_HAL_REG_RES2, 3, mode)) != 0) {
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] RES2 = 1 write error");
      return st;
    }
    Orva_BusyWait(17700);
  }
  // Applies when coming from any mode other than gesture mutual itself; staying in it needs no
  // direct write.
  if (w != kGestureMutual && mode == kGestureMutual) {
    if ((st = afe_hal_dev_write_reg16(AFE_HAL_REG_RES2, 1, mode)) != 0) {
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] RES2 = 1 write error");
      return st;
    }
    Orva_BusyWait(3000);
  }
  if ((w == kGestureSelf || w == kGestureMutual) && mode == kGestureSelf) {
    if ((st = afe_hal_dev_write_reg16(AFE_HAL_REG_RES2, 0, mode)) != 0) {
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] RES2 = 0 write error");
      return st;
    }
    Orva_BusyWait(17700);
  }

  const bool self = is_self_type(mode);
  // Clears what an earlier mode may have left behind, so that the result does not depend on the
  // previous point.
  cur(0x018) = 0;
  cur(AFE_HAL_REG_AUTO_WAKEUP) = 0;
  cur(AFE_HAL_REG_IDLE_ARM) = 0;
  cur(0x3D6) = 0;
  cur(0x3D8) = 0;
  cur(AFE_HAL_REG_REPORTS_PER_SCAN) = 0;
  cur(AFE_HAL_REG_SELF_FINGER_TH) = 0xFFFF;
  // Keeps bit 8, which the default value 256 sets, and clears the others.
  cur(0x202) &= 0x0100;
  // These initial values serve gesture mutual, which has no branch below.
  uint16_t res2 = 3, index = 3;
  if (mode == kMutual) {
    res2 = 1;
    index = 1;
  } else if (mode == kSelf) {
    res2 = 1;
    index = 0;
  } else if (mode == kGestureSelf) {
    res2 = 4;
    index = 2;
  }
  cur(AFE_HAL_REG_RES2) = res2;
  // Clears bits 8 to 13 and puts the mode index into bits 12 and 13, so mutual gives 0x1000. Bits
  // 8 to 11 stay empty until afe_hal_dev_set_index_param fills them, and the rate in bits 0 and 1
  // is kept.
  cur(AFE_HAL_REG_TABLE) = static_cast<uint16_t>((cur(AFE_HAL_REG_TABLE) & ~0x3F00u) | (index << 12));
  cur(AFE_HAL_REG_MUTUAL_ROWS) = self ? 0 : 21;
  cur(AFE_HAL_REG_NOISE_ROWS) = self ? 0 : 3;
  cur(AFE_HAL_REG_SELF_UNITS) = self ? 4 : 0;
  // Read by afe_hal_dev_convert_report_interval_us, which does nothing in the mutual state.
  g_param->selfScanState = self ? AFE_HAL_SELF_SCAN_REQUESTED : AFE_HAL_SELF_SCAN_MUTUAL;
  g_param->autoWakeupState = AFE_HAL_AUTO_WAKEUP_NONE;
  // Has to follow the row counts above, because block sizes and offsets are computed from them.
  afe_hal_dev_update_calc_param();
  return AFE_HAL_SUCCESS;
}

void afe_hal_dev_convert_scan_interval_us(uint32_t scanInterval, uint16_t scanMode) {
  const uint16_t code = scanInterval <= AFE_HAL_RATE_SPLIT_US ? 0 : (scanInterval <= AFE_HAL_RATE_SLOW_US ? 1 : 2);
  // Only the low five bits change here and in the next line. Bit 5 of the second register belongs
  // to afe_hal_dev_update_pulse_num and must survive.
  cur(AFE_HAL_REG_SCAN_CODE0) = static_cast<uint16_t>((cur(AFE_HAL_REG_SCAN_CODE0) & ~0x1Fu) | (code ? 25u : 24u));
  cur(AFE_HAL_REG_SCAN_CODE1) = static_cast<uint16_t>((cur(AFE_HAL_REG_SCAN_CODE1) & ~0x1Fu) | (code ? 10u : 9u));
  // Gesture self uses rate 0 for every interval; the interval goes into its own register below as
  // 30, 60 or 120.
  const uint16_t rate = scanMode == kGestureSelf ? 0 : code;
  const uint16_t before = cur(AFE_HAL_REG_TABLE) & 3u;
  cur(AFE_HAL_REG_TABLE) = static_cast<uint16_t>((cur(AFE_HAL_REG_TABLE) & ~3u) | rate);
  if (scanMode == kGestureSelf) cur(AFE_HAL_REG_GESTURE_SELF_SCAN) = code == 0 ? 30 : (code == 1 ? 60 : 120);
  // Restores the starting width just when the rate bits change. Otherwise a width learned from a
  // frame header stays in use across updates.
  if (before != rate) afe_hal_dev_init_tshd_wid(scanInterval);
}

void afe_hal_dev_convert_int_time_ns(uint32_t intTime) {
  cur(AFE_HAL_REG_INT_TIME) = tick_register(intTime / AFE_HAL_TICK_NS - 2.0);
}

void afe_hal_dev_convert_sig_range_idx(uint16_t sigRangeIdx) {
  cur(AFE_HAL_REG_SIG_RANGE) = sigRangeIdx == 1 ? 15 : 5;
  // Handed to afe_hal_calc_fir_coef by the pulse-count step, so the signal range has to be
  // converted before that.
  g_param->windowFlag = 1;
}

void afe_hal_dev_convert_burst_freq(uint32_t intTime, uint16_t burstFreq) {
  // Half a burst period in ticks, less the integration time, the offset and 2. At 362 kHz half a
  // period is 1000000 / 724 = 1381 ns. A frequency of 0 divides to infinity and is clamped to
  // 0xFFFF, and a negative gap becomes 0.
  double gap = 1000000.0 / (2.0 * burstFreq * AFE_HAL_TICK_NS) - intTime / AFE_HAL_TICK_NS -
               cur(AFE_HAL_REG_TICK_OFFSET) - 2.0;
  cur(AFE_HAL_REG_BURST_GAP) = tick_register(gap);
}

void afe_hal_dev_convert_report_interval_us(uint16_t scanMode, uint32_t scanInterval, uint32_t reportInterval) {
  // selfScanState is set by afe_hal_dev_convert_scan_mode, which must therefore have run for the
  // same mode.
  if (g_param->selfScanState == AFE_HAL_SELF_SCAN_MUTUAL) return;
  // Whole scans per report: 1000000 / 8333 gives 120. A scan interval of 0 gives 0 instead of
  // dividing by it.
  uint32_t ratio = scanInterval ? reportInterval / scanInterval : 0;
  if (scanMode == kGestureSelf && ratio == 1) ratio = 2;
  cur(AFE_HAL_REG_REPORTS_PER_SCAN) = static_cast<uint16_t>(ratio > 0xFFFF ? 0xFFFF : ratio);
}

void afe_hal_dev_convert_finger_th(uint16_t fingerThreshold) {
  const uint16_t rows = cur(AFE_HAL_REG_IDLE_SELF_ROWS);
  // The divisor is negative, so a positive threshold needs a negative self_alpha. For 150,
  // self_alpha -0.01 and 4 rows, -24.69 / -0.01 is 2469; the factors 4 and 0.25 cancel out and
  // 2469 is stored.
  float v = static_cast<float>(fingerThreshold / -6.075) / g_request_calc_param->self_alpha * static_cast<float>(rows);
  if (rows == 4) v *= 0.25f;
  /* A zero gain gives no threshold rather than an undefined conversion. */
  uint16_t th = 0;
  if (v >= 65535.0f) th = 0xFFFF;
  else if (v > 0.0f) th = static_cast<uint16_t>(v);
  cur(AFE_HAL_REG_SELF_FINGER_TH) = th;
}

// Nothing to convert, as 5500 is the one voltage store_param lets through; the gain below is
// likewise fixed at 1.
void afe_hal_dev_convert_tx_volt_mv(uint32_t) {}

void afe_hal_dev_convert_int_gain(uint32_t) {}

// Provides starting widths until a frame header supplies a measured one. They lie close to what
// afe_hal_dev_update_tshd_wid would compute: 6486 * 0.19 is 1232, against 1237 here.
void afe_hal_dev_init_tshd_wid(uint32_t scanInterval) {
  uint16_t raw = 26058, width = 5380;
  if (scanInterval <= AFE_HAL_RATE_SPLIT_US) {
    raw = 6486;
    width = 1237;
  } else if (scanInterval <= AFE_HAL_RATE_SLOW_US) {
    raw = 13029;
    width = 2690;
  }
  g_request_calc_param->tshd_width_raw = raw;
  g_request_calc_param->tshd_width = width;
}

// Reads a little-endian 16-bit value from header bytes 2 and 3 and drops its two low bits. For
// 25944 that gives 6486, and at the fast rate a width of 1232.
afe_hal_status afe_hal_dev_update_tshd_wid(const uint8_t *header, uint32_t scanInterval) {
  const uint32_t raw = static_cast<uint32_t>(header[2]) | (static_cast<uint32_t>(header[3]) << 8);
  const uint16_t first = static_cast<uint16_t>(raw >> 2);
  // Recorded before the plausibility test, so the current set holds the reported value even when
  // the request below keeps its old width.
  g_current_calc_param->tshd_width_raw = first;
  // Large values belong to the slow rate and small ones to the fast rate. A header whose value
  // does not suit the interval is refused, as is any interval beyond the slow rate.
  if (scanInterval > AFE_HAL_RATE_SLOW_US || (scanInterval <= AFE_HAL_RATE_SPLIT_US && raw > 39027) ||
      (scanInterval > AFE_HAL_RATE_SPLIT_US && raw < 39032))
    return AFE_HAL_ERR_RESOURCE;
  const double factor = scanInterval <= AFE_HAL_RATE_SPLIT_US ? 0.19 : 0.206;
  g_request_calc_param->tshd_width_raw = first;
  g_request_calc_param->tshd_width = static_cast<uint16_t>(first * factor);
  return AFE_HAL_SUCCESS;
}

// Lays out the frame as 16 leading bytes followed by the mutual, noise and self blocks. For
// revision 1 in mutual mode the blocks are 1764 and 252 bytes, noise starts at 1780 and the frame
// totals 2032, equal to frameReadSize. Run it again after any change to row counts or receive
// counts.
void afe_hal_dev_update_calc_param(void) {
  afe_hal_calc_param *c = g_request_calc_param;
  if (!c || !g_current_reg) return;
  const uint32_t mutualRows = cur(AFE_HAL_REG_MUTUAL_ROWS), noiseRows = cur(AFE_HAL_REG_NOISE_ROWS);
  const uint32_t selfUnits = cur(AFE_HAL_REG_SELF_UNITS), idleRows = cur(AFE_HAL_REG_IDLE_SELF_ROWS);
  const uint32_t mutualBytes = mutualRxCount * mutualRows * 2u, noiseBytes = mutualRxCount * noiseRows * 2u;
  const uint32_t selfBytes = selfRxCount * selfUnits * 2u, idleBytes = selfRxCount * idleRows * 2u;
  c->mutual_rows = static_cast<uint16_t>(mutualRows);
  c->mutual_block_bytes = static_cast<uint16_t>(mutualBytes);
  c->mutual_block_offset = 16;
  c->noise_rows = static_cast<uint16_t>(noiseRows);
  c->noise_block_bytes = static_cast<uint16_t>(noiseBytes);
  c->noise_block_offset = static_cast<uint16_t>(16u + mutualBytes);
  c->self_units = static_cast<uint16_t>(selfUnits);
  c->self_block_bytes = static_cast<uint16_t>(selfBytes);
  c->self_block_offset = static_cast<uint16_t>(16u + mutualBytes + noiseBytes);
  c->idle_self_rows = static_cast<uint16_t>(idleRows);
  c->idle_self_block_bytes = static_cast<uint16_t>(idleBytes);
  // The idle block starts at 16 as well, because an idle frame is a separate layout and does not
  // follow the active blocks.
  c->idle_self_block_offset = 16;
  c->active_frame_size = mutualBytes + noiseBytes + selfBytes + 16u;
  c->idle_frame_size = idleBytes + 16u;
  g_frame_size_active_revo = c->active_frame_size;
}

uint16_t afe_hal_get_freq_idx(uint16_t scanMode, uint32_t scanInterval, uint16_t frequency) {
  const afe_hal_op_pt &e = g_op_pts[afe_hal_get_op_pt_idx(scanMode, scanInterval)];
  for (uint16_t i = 0; i < AFE_HAL_NUM_TABLE_FREQ; ++i)
    if (e.freq[i].burstFrequency >= frequency) return i;
  return 0;
}

/* ---------------------------------------------------------------- pulse count */

uint32_t afe_hal_dev_update_pulse_num(uint32_t pulses) {
  // Sets the pulse count in the image and rebuilds the window for it. The return value is the sum
  // of the window coefficients, which afe_hal_calc_alpha_beta takes as input, and not the pulse
  // count.
  const uint32_t p = limit_pulses(pulses);
  // The low seven bits hold the count less one; the clamp above keeps p - 1 from going below zero.
  cur(AFE_HAL_REG_PULSE) = static_cast<uint16_t>((cur(AFE_HAL_REG_PULSE) & ~0x7Fu) | (p - 1));
  if (p <= 64)
    cur(AFE_HAL_REG_SCAN_CODE1) |= 0x20u;
  else
    cur(AFE_HAL_REG_SCAN_CODE1) &= static_cast<uint16_t>(~0x20u);
  // Points into the register image, so the coefficients are written straight into the registers to
  // be sent.
  uint16_t *window = &cur(AFE_HAL_REG_WINDOW);
  afe_hal_calc_fir_coef(p, window, g_param->windowFlag, g_request_op_pt->scanInterval & 0xFFFFu);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < AFE_HAL_WINDOW_TAPS; ++i) sum += window[i];
  g_request_calc_param->window_sum = sum;
  return sum;
}

// Cuts the requested count down to what the threshold width allows, then applies it. Integration
// time, burst gap and width must be up to date, since the period and base are read back from them.
// A width of 0 means no limit.
uint32_t afe_hal_dev_convert_max_pulses(uint32_t pulses) {
  uint32_t p = pulses;
  if (g_request_calc_param->tshd_width != 0) {
    const float per = pulse_period_ticks(), base = burst_base_ticks();
    const float width = g_request_calc_param->tshd_width;
    s_full_length = base + static_cast<float>(limit_pulses(p)) * per;
    // With width 1237, base 32 and per 62, 24 pulses need 1520 ticks, so the count drops to 19 and
    // the limited length becomes 32 + 19 * 62 = 1210.
    if (width - s_full_length <= 22.0f) p = pulses_for_width(width, base, per);
    s_limited_length = base + static_cast<float>(limit_pulses(p)) * per;
  }
  return afe_hal_dev_update_pulse_num(p);
}

// Adjusts the pulse limit to the width a frame header reports and rewrites the registers if the
// limit moved. An unusable width is returned as an error with nothing changed on the chip.
afe_hal_status afe_hal_dev_check_pulse_num(const uint8_t *header) {
  if (!header) return AFE_HAL_ERR_INVALID_PARAM;
  afe_hal_status st = afe_hal_dev_update_tshd_wid(header, g_write_op_pt->scanInterval);
  if (st != 0) return st;
  const float width = g_request_calc_param->tshd_width;
  // Nothing to adjust when the width is outside the handled range or the full requested count fits
  // anyway.
  if (width < 1140.0f || width > 3730.0f || width - s_full_length > 22.0f) return AFE_HAL_SUCCESS;
  const float per = pulse_period_ticks(), base = burst_base_ticks();
  const float d = width - s_limited_length;
  // A freshly computed limit leaves 23 to per + 23 ticks. Above that another pulse would fit;
  // below, the margin may shrink to just over 10 before the count is lowered, so small width
  // changes do not cause a rewrite each time.
  if (10.0f < d && d <= per + 23.0f) return AFE_HAL_SUCCESS;
  const uint32_t p = limit_pulses(pulses_for_width(width, base, per));
  s_limited_length = base + per * static_cast<float>(p);
  afe_hal_calc_alpha_beta(afe_hal_dev_update_pulse_num(p));
  // Stays set until the next afe_hal_dev_init_settings or afe_hal_dev_update_settings clears it.
  g_param->switchFlagSuppressed = 1;
  // The interrupt stays off while buffers are reset and registers change, and it comes back on
  // below even if the write failed.
  afe_hal_driver_disable_interrupt();
  afe_hal_driver_reset_buffer_index();
  st = afe_hal_dev_write_reg();
  if (st != 0) MM_LOG(MM_LOG_ERROR, "[ZizozURO] register write error");
  afe_hal_driver_enable_interrupt();
  return st;
}

/* ---------------------------------------------------------------- conversion */

afe_hal_status afe_hal_dev_convert_op_pt(const afe_hal_op_pt_req *op) {
  if (!op || !g_param || !g_current_reg || !g_request_calc_param || !g_write_op_pt || !g_op_pts)
    return AFE_HAL_ERR_INVALID_PARAM;
  /* An operating point that was never set (still as created) has nothing to convert. */
  if (op->sigRangeIdx == AFE_HAL_OP_PT_UNSET) return AFE_HAL_SUCCESS;
  afe_hal_status st;
  // -1 means the point brings its own frequency and pulse count, which need checking; table
  // entries need just a valid index. These tests come first, so a refused point changes no
  // register.
  if (op->freqIdx == -1) {
    if (is_self_type(op->scanMode) && afe_hal_dev_check_report_interval_us(op->scanInterval, op->reportInterval))
      return AFE_HAL_ERR_INVALID_PARAM;
    if ((st = afe_hal_dev_check_burst_freq(op->intTime, op->burstFreq)) != 0) return st;
  } else if (op->freqIdx < 0 || op->freqIdx >= static_cast<int16_t>(AFE_HAL_NUM_TABLE_FREQ)) {
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  // The order matters from here on. The mode sets up the row counts, the interval may reset the
  // threshold width, and integration time and burst gap must be in place before the pulse count is
  // limited, because that step reads them all back.
  if ((st = afe_hal_dev_convert_scan_mode(op->scanMode)) != 0) return st;
  afe_hal_dev_convert_scan_interval_us(op->scanInterval, op->scanMode);
  afe_hal_dev_convert_int_time_ns(op->intTime);
  afe_hal_dev_convert_sig_range_idx(op->sigRangeIdx);
  uint32_t intTime = op->intTime;
  uint16_t burstFreq = op->burstFreq, pulses = op->pulseNum;
  if (op->freqIdx != -1) {
    // Takes the numbers from the row for this mode and interval: mutual at 16666 us with index 1
    // gives 321 kHz and 47 pulses.
    const afe_hal_op_pt &e = g_op_pts[afe_hal_get_op_pt_idx(op->scanMode, op->scanInterval)];
    intTime = e.intTime;
    burstFreq = e.freq[op->freqIdx].burstFrequency;
    pulses = e.freq[op->freqIdx].pulseNum;
  }
  afe_hal_dev_convert_burst_freq(intTime, burstFreq);
  /* Constants refused for a zero divisor would decode with the previous point's. */
  if (afe_hal_calc_alpha_beta(afe_hal_dev_convert_max_pulses(pulses)) != 0) return AFE_HAL_ERR_INVALID_PARAM;
  return AFE_HAL_SUCCESS;
}

// Files the requested parameters under an index and places that index in the table register. It
// has to run before the register blocks are sent, or they would carry the old index.
afe_hal_status afe_hal_dev_set_index_param(void) {
  uint32_t st = afe_hal_set_index_param(&g_param->lastWrittenIndex, g_request_calc_param, g_request_op_pt);
  if (st != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] set index error");
    return st;
  }
  // The mask keeps the mode in bits 12 and 13 and the rate in bits 0 and 1. Index 5 turns 0x1001
  // into 0x1501.
  cur(AFE_HAL_REG_TABLE) =
      static_cast<uint16_t>((cur(AFE_HAL_REG_TABLE) & 0x3003u) | ((g_param->lastWrittenIndex & 0xFu) << 8));
  return AFE_HAL_SUCCESS;
}

// Sends both blocks in full without looking at the previous mode, so it also works while
// g_write_op_pt is still unset. Later changes go through afe_hal_dev_write_reg.
afe_hal_status afe_hal_dev_init_reg(void) {
  afe_hal_status st = afe_hal_dev_set_index_param();
  if (st != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_set_index_param() failed");
    return st;
  }
  const uint16_t mode = g_request_op_pt->scanMode;
  if ((st = write_general(mode)) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_write_reg_general() failed");
    return st;
  }
  if ((st = write_dynamic(mode)) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_write_reg_dynamic() failed");
    return st;
  }
  written();
  return AFE_HAL_SUCCESS;
}

// Chooses the write sequence by the step from the last written mode to the requested one.
// written() runs after complete success, so a failure leaves g_write_op_pt on the old point and a
// retry takes the same path.
afe_hal_status afe_hal_dev_write_reg(void) {
  afe_hal_status st = afe_hal_dev_set_index_param();
  if (st != 0) return st;
  const uint16_t w = g_write_op_pt->scanMode, q = g_request_op_pt->scanMode;
  const bool selfOrMutual = w == kSelf || w == kMutual;
  if (w == kGestureMutual && q == kGestureSelf) {
    if ((st = write_dynamic(q)) != 0 || (st = write_general(q)) != 0) return st;
  } else if (w == kGestureMutual && q == kGestureMutual) {
    // Staying in gesture mutual, like going to mutual from self or mutual below, sends the dynamic
    // block alone; general registers changed in the image are not sent on these paths.
    if ((st = afe_hal_dev_write_reg16(AFE_HAL_REG_SENS_CTRL, 1, q)) != 0 || (st = write_dynamic(q)) != 0) return st;
  } else if (w == kGestureSelf && q == kGestureMutual) {
    if ((st = write_dynamic(q)) != 0 || (st = write_general(q)) != 0) return st;
  } else if (selfOrMutual && q == kMutual) {
    if ((st = afe_hal_dev_write_reg16(AFE_HAL_REG_SENS_CTRL, 1, q)) != 0 || (st = write_dynamic(q)) != 0) return st;
  } else if (selfOrMutual && is_self_type(q)) {
    // General goes first here, whereas the switches between the two gesture modes above send the
    // dynamic block first.
    if ((st = write_general(q)) != 0 || (st = write_dynamic(q)) != 0) return st;
  } else if (selfOrMutual || w == kGestureMutual || w == kGestureSelf) {
    // Covers the remaining steps, such as leaving a gesture mode for self or mutual. Sensing
    // control is set to 0 and one scan interval of the current point passes before both blocks go
    // out. The status is examined after the wait.
    st = afe_hal_dev_write_reg16(AFE_HAL_REG_SENS_CTRL, 0, q);
    Orva_BusyWait(g_current_op_pt->scanInterval);
    if (st != 0 || (st = write_general(q)) != 0 || (st = write_dynamic(q)) != 0) return st;
  } else {
    // Reached when the last written mode is none of the four known ones.
    return AFE_HAL_ERR_RESOURCE;
  }
  written();
  return AFE_HAL_SUCCESS;
}

// Sends the dynamic block without calling written(), so the last written point and its counters
// stay as they are.
afe_hal_status afe_hal_dev_write_reg_fs(void) {
  afe_hal_status st = afe_hal_dev_set_index_param();
  if (st != 0) return st;
  return write_dynamic(g_request_op_pt->scanMode);
}

// Detects the panel revision and moves registers, counts and permutation over to it. It must run
// before the operating point is converted, which recomputes the frame layout from the new counts.
afe_hal_status afe_hal_dev_get_otp(void) {
  afe_hal_status st = afe_hal_dev_write_reg16(AFE_HAL_REG_OTP_TRIGGER, 1, g_request_op_pt->scanMode);
  if (st != 0) return st;
  Orva_BusyWait(100);
  uint8_t otp[16] = {0};
  if ((st = afe_hal_driver_read_reg_addr(AFE_HAL_REG_OTP, otp, sizeof otp)) != 0) return st;
  // A single non-zero byte among the 16 is enough for revision 1; all zeros mean revision 0.
  bool otpBlank = true;
  for (uint8_t b : otp) otpBlank = otpBlank && b == 0;
  const uint32_t rev = otpBlank ? 0 : 1;
  g_param->panel_rev = static_cast<uint8_t>(rev);
  g_info->afeId = static_cast<uint16_t>(rev);
  MM_LOG(MM_LOG_WARN, "[ZizozURO] g_param->panel_rev = %d", static_cast<int>(rev));
  write_revision_registers(g_current_reg, kRevisions[rev]);
  reg(g_init_reg, AFE_HAL_REG_PANEL_REV) = static_cast<uint16_t>(rev);
  set_revision_values(rev);
  return AFE_HAL_SUCCESS;
}

/* ---------------------------------------------------------------- initialisation and update */

afe_hal_status afe_hal_dev_init_settings(void) {
  // Brings the chip from opened to running: configuration values, driver, revision, conversion,
  // full register write, then interrupts and timeout. Later changes of the operating point use
  // afe_hal_dev_update_settings.
  if (!g_param || !g_request_op_pt || !g_current_reg || !g_init_reg || !g_op_pts || !g_request_calc_param)
    return AFE_HAL_ERR_INVALID_PARAM;
  const int16_t fingerThreshold = g_tsc_config.tscEntries[0].fingerThreshold;
  // Values below 1 and 32767 leave the defaults alone.
  if (fingerThreshold >= 1 && fingerThreshold != 32767) {
    // The first four rows are the self and mutual points; the two gesture rows keep their
    // threshold.
    for (uint32_t i = 0; i < 4; ++i) g_op_pts[i].fingerThreshold = static_cast<uint16_t>(fingerThreshold);
    g_request_op_pt->fingerThreshold = static_cast<uint16_t>(fingerThreshold);
    MM_LOG(MM_LOG_INFO, "Finger Threshold Updated :%d", fingerThreshold);
  }
  uint16_t waitDelay = g_tsc_config.sensStartWaitDelay;
  // Limits the delay to 12 bits. It then goes into both images, so the defaults and the working
  // copy agree.
  if (waitDelay > 4095) waitDelay = 4095;
  reg(g_init_reg, AFE_HAL_REG_SENS_START_WAIT) = waitDelay;
  cur(AFE_HAL_REG_SENS_START_WAIT) = waitDelay;
  MM_LOG(MM_LOG_INFO, "Sens Start Wait Delay :%d", waitDelay);

  // Taken before the frequency shift is ended and the flags change, so a failure below can put the
  // earlier state back.
  afe_hal_dev_param saved = *g_param;
  afe_hal_dev_end_freq_shift();
  afe_hal_status st;
  // Set when an earlier attempt got past driver initialisation but did not finish; the driver then
  // just needs quieting.
  if (g_param->driverReady) {
    afe_hal_driver_disable_interrupt();
    afe_hal_driver_reset_buffer_index();
  } else if ((st = afe_hal_driver_init()) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_init() failed");
    return st;
  } else {
    /* Marked at once, also in the copy a later failure restores, so that a retry does not
     * initialise the driver a second time. */
    g_param->driverReady = 1;
    saved.driverReady = 1;
  }
  if ((st = afe_hal_driver_unblock_release()) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_unblock_release() failed");
    return st;
  }
  if ((st = afe_hal_dev_get_otp()) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] get_otp error");
    *g_param = saved;
    return st;
  }
  // Called explicitly because the interval converter resets the width just when the rate bits
  // change, which need not happen here.
  afe_hal_dev_init_tshd_wid(g_request_op_pt->scanInterval);
  g_param->switchFlagSuppressed = 0;
  g_param->firstSelfBaseline = 1;
  g_param->pulseCheckSkip = 1;
  if ((st = afe_hal_dev_convert_op_pt(g_request_op_pt)) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_convert_op_pt() convert op_pt error");
    *g_param = saved;
    return st;
  }
  if ((st = afe_hal_dev_init_reg()) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_init_reg() failed");
    *g_param = saved;
    return st;
  }
  // Uses the size chosen by the OTP read, and is set before interrupts are enabled.
  afe_hal_driver_update_frame_size(frameReadSize);
  afe_hal_driver_enable_interrupt();
  // Setup is complete, so a later full initialisation starts the driver again.
  g_param->driverReady = 0;
  if ((st = afe_hal_driver_set_timeout(1, g_request_op_pt->scanInterval, 1)) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] timeout setting error");
    return st;
  }
  // Self modes finish without this driver call; mutual and gesture mutual return its status.
  if (is_mutual_request(g_request_op_pt->scanMode)) return afe_hal_driver_set_scan_mode(g_request_op_pt->scanMode);
  return AFE_HAL_SUCCESS;
}

// Applies the request to a running chip. A failed conversion or write restores g_param, and
// g_write_op_pt still names the old point.
afe_hal_status afe_hal_dev_update_settings(void) {
  if (!g_param || !g_request_op_pt) return AFE_HAL_ERR_INVALID_PARAM;
  const afe_hal_dev_param saved = *g_param;
  g_param->switchFlagSuppressed = 0;
  afe_hal_status st = afe_hal_dev_convert_op_pt(g_request_op_pt);
  if (st != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_convert_op_pt() failed");
    *g_param = saved;
    return st;
  }
  // Conversion is done before this, so a refused point leaves reception undisturbed.
  afe_hal_driver_disable_interrupt();
  afe_hal_driver_reset_buffer_index();
  if ((st = afe_hal_dev_write_reg()) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_write_reg() failed");
    *g_param = saved;
    // The failure path has to enable the interrupt too, or no further frames would be signalled.
    afe_hal_driver_enable_interrupt();
    return st;
  }
  afe_hal_driver_enable_interrupt();
  if ((st = afe_hal_driver_set_timeout(1, g_request_op_pt->scanInterval, 0)) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_set_timeout()  error");
    return st;
  }
  if (is_mutual_request(g_request_op_pt->scanMode)) return afe_hal_driver_set_scan_mode(g_request_op_pt->scanMode);
  return AFE_HAL_SUCCESS;
}

}  // extern "C"
