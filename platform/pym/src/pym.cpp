/*
 * Implements logging, power votes and the heap growth setting on the host, and records them for
 * inspection. Both log calls end in emit, which prints, captures and notifies the observer under
 * the log lock. Power requests and the growth size have a lock of their own. The host controls
 * read or change this same state under the matching lock.
 */
#include "pym.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_log_lock;
bool g_capturing = false;
std::vector<pym_host::LogLine> g_captured;
pym_host_log_observer g_observer = nullptr;
void *g_observer_context = nullptr;

// Reads each digit as a level of its own, so "2,3,4" gives 0x1C and "12" means levels 1 and 2.
// Without the variable the mask is 0x18, errors and warnings.
uint32_t initial_mask() {
  const char *env = std::getenv("PYM_LOG_LEVELS");
  if (!env) return (1u << PYM_LEVEL_ERROR) | (1u << PYM_LEVEL_WARN);
  uint32_t mask = 0;
  for (const char *p = env; *p; ++p)
    if (*p >= '0' && *p <= '9') mask |= 1u << (*p - '0');
  return mask;
}
uint32_t g_print_mask = initial_mask();

// Separate from the log lock, so a log observer, which runs under that one, can still call the
// power functions. The capture functions would block it on the lock already held.
std::mutex g_power_lock;
std::vector<std::vector<uint8_t>> g_power_requests;
int g_power_failures = 0;
uint32_t g_grow_size = 0;

const char *base_name(const char *path) {
  if (!path) return "?";
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char *level_name(int level) {
  switch (level) {
    case PYM_LEVEL_INFO: return "I";
    case PYM_LEVEL_ERROR: return "E";
    case PYM_LEVEL_WARN: return "W";
    default: return "?";
  }
}

void emit(int level, const char *file, int line, const char *text) {
  std::lock_guard<std::mutex> lk(g_log_lock);
  // The range check comes first because shifting a 32-bit value by a negative amount or by 32 and
  // more is undefined. The mask affects printing only: capture and observer get every line.
  if (level >= 0 && level < 32 && (g_print_mask & (1u << level)))
    std::fprintf(stderr, "[%s] %s:%d %s\n", level_name(level), base_name(file), line, text);
  if (g_capturing) g_captured.push_back({level, base_name(file), line, text});
  if (g_observer) g_observer(g_observer_context, level, text);
}

}  // namespace

extern "C" void PYM_debug_v2(int level, const char *file, int line, const char *fmt, ...) {
  // Text beyond 1023 characters is cut off. A null format still logs a line, with empty text.
  char buf[1024] = "";
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
  }
  /* Texts often end in "\n"; the sink keeps lines without it. */
  size_t n = std::strlen(buf);
  while (n > 0 && buf[n - 1] == '\n') buf[--n] = '\0';
  emit(level, file, line, buf);
}

// The message is not a format string, so percent signs stay as they are. Trailing newlines are
// kept too, which matters when comparing captured text exactly.
extern "C" void PYM_debug(const char *message) { emit(PYM_LEVEL_INFO, "", 0, message ? message : ""); }

extern "C" int PYM_power_set(void *, const void *request) {
  std::lock_guard<std::mutex> lk(g_power_lock);
  // Every request is recorded, failed ones included. A null request is stored as 40 zero bytes and
  // returns -1.
  std::vector<uint8_t> copy(40, 0);
  if (request) std::memcpy(copy.data(), request, 40);
  g_power_requests.push_back(copy);
  // After pym_host_power_fail_next(2), two calls return -1 and the third succeeds again.
  if (g_power_failures > 0) {
    --g_power_failures;
    return -1;
  }
  return request ? 0 : -1;
}

extern "C" int PYM_mem_set_grow_size(uint32_t size) {
  std::lock_guard<std::mutex> lk(g_power_lock);
  g_grow_size = size;
  return 0;
}

extern "C" void pym_host_set_print_mask(uint32_t mask) {
  std::lock_guard<std::mutex> lk(g_log_lock);
  g_print_mask = mask;
}
extern "C" uint32_t pym_host_get_print_mask(void) {
  std::lock_guard<std::mutex> lk(g_log_lock);
  return g_print_mask;
}
// Function and context change under one lock, so emit never pairs a new observer with the old
// context.
extern "C" void pym_host_set_log_observer(pym_host_log_observer observer, void *context) {
  std::lock_guard<std::mutex> lk(g_log_lock);
  g_observer = observer;
  g_observer_context = context;
}
// Starting discards earlier lines; stopping keeps them readable.
extern "C" void pym_host_capture_start(void) {
  std::lock_guard<std::mutex> lk(g_log_lock);
  g_capturing = true;
  g_captured.clear();
}
extern "C" void pym_host_capture_stop(void) {
  std::lock_guard<std::mutex> lk(g_log_lock);
  g_capturing = false;
}
extern "C" void pym_host_capture_clear(void) {
  std::lock_guard<std::mutex> lk(g_log_lock);
  g_captured.clear();
}
extern "C" size_t pym_host_capture_count(void) {
  std::lock_guard<std::mutex> lk(g_log_lock);
  return g_captured.size();
}
// With a null buffer or size 0 only the level is returned. Longer text is cut to size - 1
// characters and terminated.
extern "C" int pym_host_capture_line(size_t i, char *buf, size_t size) {
  std::lock_guard<std::mutex> lk(g_log_lock);
  if (i >= g_captured.size()) return -1;
  if (buf && size) std::snprintf(buf, size, "%s", g_captured[i].text.c_str());
  return g_captured[i].level;
}
extern "C" size_t pym_host_capture_count_exact(const char *text) {
  std::lock_guard<std::mutex> lk(g_log_lock);
  size_t n = 0;
  for (const auto &l : g_captured) n += (l.text == text);
  return n;
}
extern "C" size_t pym_host_capture_count_containing(const char *text) {
  std::lock_guard<std::mutex> lk(g_log_lock);
  size_t n = 0;
  for (const auto &l : g_captured) n += (l.text.find(text) != std::string::npos);
  return n;
}
// Returns a copy, which the caller can walk without the lock while logging goes on.
std::vector<pym_host::LogLine> pym_host::captured() {
  std::lock_guard<std::mutex> lk(g_log_lock);
  return g_captured;
}

extern "C" void pym_host_power_reset(void) {
  std::lock_guard<std::mutex> lk(g_power_lock);
  g_power_requests.clear();
  g_power_failures = 0;
  g_grow_size = 0;
}
extern "C" void pym_host_power_fail_next(int n) {
  std::lock_guard<std::mutex> lk(g_power_lock);
  g_power_failures = n;
}
extern "C" size_t pym_host_power_count(void) {
  std::lock_guard<std::mutex> lk(g_power_lock);
  return g_power_requests.size();
}
// Each record was stored with exactly 40 bytes, so the fixed-length copy fits.
extern "C" int pym_host_power_request(size_t i, uint8_t out[40]) {
  std::lock_guard<std::mutex> lk(g_power_lock);
  if (i >= g_power_requests.size()) return -1;
  std::memcpy(out, g_power_requests[i].data(), 40);
  return 0;
}
extern "C" uint32_t pym_host_grow_size(void) {
  std::lock_guard<std::mutex> lk(g_power_lock);
  return g_grow_size;
}
