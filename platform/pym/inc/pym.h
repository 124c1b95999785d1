/* Host stand-in for the platform support calls: logging, power votes, heap growth. */
#ifndef PYM_H
#define PYM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Log levels used by the system. */
#define PYM_LEVEL_INFO  2
#define PYM_LEVEL_ERROR 3
#define PYM_LEVEL_WARN  4

void PYM_debug_v2(int level, const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void PYM_debug(const char *message);

/* Power request: 40 bytes, laid out by the caller. Returns 0 on success. */
int PYM_power_set(void *context, const void *request);
int PYM_mem_set_grow_size(uint32_t size);

/* ---- host controls (not part of the device platform) ---- */

/* Levels printed to stderr, as a bit mask over level numbers (bit n = level n).
 * Default: errors and warnings, or PYM_LOG_LEVELS="2,3,4" from the environment. */
void pym_host_set_print_mask(uint32_t mask);
uint32_t pym_host_get_print_mask(void);

/* Capture sink: while on, every log line is also kept for inspection. */
void pym_host_capture_start(void);
void pym_host_capture_stop(void);
void pym_host_capture_clear(void);
size_t pym_host_capture_count(void);
/* Copies line i (text only, no prefix) into buf; returns its level or -1. */
int pym_host_capture_line(size_t i, char *buf, size_t size);
/* Number of captured lines whose text equals / contains the given text. */
size_t pym_host_capture_count_exact(const char *text);
size_t pym_host_capture_count_containing(const char *text);

/* Observer of every log line (level and text), called in the logging thread under the sink's
 * lock: it must not log. Null removes it. */
typedef void (*pym_host_log_observer)(void *context, int level, const char *text);
void pym_host_set_log_observer(pym_host_log_observer observer, void *context);

/* Power votes: recorded; the next n calls fail when n > 0. */
void pym_host_power_reset(void);
void pym_host_power_fail_next(int n);
size_t pym_host_power_count(void);
/* Copies request i (40 bytes) into out; returns 0, or -1 when there is none. */
int pym_host_power_request(size_t i, uint8_t out[40]);
uint32_t pym_host_grow_size(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
#include <vector>
namespace pym_host {
struct LogLine {
  int level;
  std::string file;
  int line;
  std::string text;
};
/* Snapshot of the captured lines. */
std::vector<LogLine> captured();
}  // namespace pym_host
#endif

#endif /* PYM_H */
