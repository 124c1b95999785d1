/* The legacy report path: touches and diagnostic data as word-oriented reports built in one
 * buffer. The report sender does nothing, so only the legacy touch report 0x0801 has an
 * effect: it goes straight to ProcessTouch. Positions are legacy units (1/128 node). */
#ifndef VEXA_LEGACY_REPORTS_H
#define VEXA_LEGACY_REPORTS_H

#include <stdint.h>

#include "vexa_config.h"
#include "vexa_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_REPORT_BYTES 8192u
#define VEXA_REPORT_WORDS (VEXA_REPORT_BYTES / 2u)
#define MAX_FINGER_NUM VEXA_LEGACY_FINGERS

#define VEXA_REPORT_TOUCH 0x0801u
#define VEXA_REPORT_RAW 0x0800u
#define VEXA_REPORT_TUNING_DATA 0x88EDu
#define VEXA_REPORT_TUNING 0x80EDu
#define VEXA_REPORT_TEST 0x80E0u
/* Words before the first entry of a touch report, and words per entry. */
#define VEXA_TOUCH_REPORT_HEADER 5u
#define VEXA_TOUCH_REPORT_ENTRY 4u

/* The report being built. */
extern uint16_t report[VEXA_REPORT_WORDS];
/* Test report type 1..6 and its two header words. */
extern uint8_t cli_mode;
extern uint16_t cli_data[2];

/* Builds and delivers the legacy touch reports of the current fingers and the pending
 * releases. */
void CreatRptTouchInfo(uint8_t finger_count, const vexa_config *config);
/* Output coordinate of a legacy position: range holds the maximum in bits 0-14 and an
 * inversion in bit 15. The scale is not read. */
uint16_t scaleXY(uint16_t position, uint16_t scale, uint16_t extent, uint16_t range);
/* The raw data report 0x0800 of the image; clears tr.blocking_bits. */
void CreateRptRawdata(const int16_t *image);
/* Words 0..4 of a touch report of n entries; advances the sequence number. Returns 4n + 3. */
uint16_t update_touch_report_header(uint16_t *buffer, uint16_t n);
/* Entry k of a touch report, and its three side words at side[3k]. */
void format_touch_report(uint16_t *buffer, uint16_t *side, uint16_t k, const vexa_legacy_finger *finger);
/* Tuning and test reports: type, word count and two parameter words, then the data. The
 * tuning builders return -1 when the report would not fit the buffer, the test report -1 for
 * a cli_mode outside 1..6; 0 otherwise. */
int32_t send_tuning_data(const int16_t *data, uint16_t count, uint16_t param0, uint16_t param1);
int32_t send_tuning_report(const int16_t *data, uint16_t count, uint16_t param0, uint16_t param1);
void send_tuning_end(void);
int32_t send_test_report(const int16_t *data, uint16_t count);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_LEGACY_REPORTS_H */
