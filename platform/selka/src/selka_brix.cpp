/*
 * Routes numbered calls on integer handles to the callbacks of devices registered by name. An open
 * looks up the name, reserves a handle and asks the device; later invocations go from the handle
 * straight to the device, without the name. One mutex guards both maps and is released before a
 * callback runs, while a shared pointer keeps the device copy alive for the call.
 */
#include "selka_brix.h"

#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// A null entry in handles is a number reserved by an open still in progress; it counts as unknown
// for invoke and close.
struct Registry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<const selka_brix_device>> devices;
  std::map<int, std::shared_ptr<const selka_brix_device>> handles;
  int next_handle = SELKA_BRIX_OPEN_HANDLE + 1;
};

/* Never destroyed: device threads may still invoke while the process exits. */
Registry &reg() {
  static Registry *r = new Registry;
  return *r;
}

// The caller holds the registry lock. Numbers climb from 5 and return to 5 after INT_MAX, skipping
// those in use, so a closed handle's number is not reused at once.
int next_free_handle(Registry &r) {
  for (;;) {
    int h = r.next_handle;
    r.next_handle = (h == INT_MAX) ? SELKA_BRIX_OPEN_HANDLE + 1 : h + 1;
    if (!r.handles.count(h)) return h;
  }
}

int open_by_name(const char *name) {
  if (!name) return SELKA_BRIX_ERROR;
  Registry &r = reg();
  std::shared_ptr<const selka_brix_device> dev;
  int h;
  {
    std::lock_guard<std::mutex> lk(r.lock);
    auto it = r.devices.find(name);
    if (it == r.devices.end()) return SELKA_BRIX_ERROR;
    dev = it->second;
    h = next_free_handle(r);
    r.handles[h] = nullptr; /* reserved while the device decides */
  }
  // A device without an open callback accepts. Until the entry is filled in below, an invocation
  // on h fails, even one made from inside the callback.
  int rc = dev->open ? dev->open(dev->ctx, h) : 0;
  std::lock_guard<std::mutex> lk(r.lock);
  if (rc != 0) {
    r.handles.erase(h);
    return 0;
  }
  r.handles[h] = dev;
  return h;
}

// Handle 4 is answered here and never reaches a device. Other handles are resolved under the lock,
// and the device's own result is returned as it is.
int invoke(selka_brix_word lead, int handle, uint32_t method, int nargs, const selka_brix_word *args) {
  if (handle == SELKA_BRIX_OPEN_HANDLE) {
    if (method == SELKA_BRIX_OPEN_METHOD && nargs == 1)
      return open_by_name(reinterpret_cast<const char *>(args[0]));
    return SELKA_BRIX_ERROR;
  }
  std::shared_ptr<const selka_brix_device> dev;
  {
    Registry &r = reg();
    std::lock_guard<std::mutex> lk(r.lock);
    auto it = r.handles.find(handle);
    if (it == r.handles.end() || !it->second) return SELKA_BRIX_ERROR;
    // This reference keeps the callbacks' struct alive even if the handle is closed or the name
    // replaced during the call.
    dev = it->second;
  }
  if (!dev->invoke) return SELKA_BRIX_ERROR;
  return dev->invoke(dev->ctx, handle, lead, method, nargs, args);
}

}  // namespace

extern "C" {

int selka_brix_qhi3(selka_brix_word lead, int handle, uint32_t method) {
  return invoke(lead, handle, method, 0, nullptr);
}

int selka_brix_qhi4(selka_brix_word lead, int handle, uint32_t method, selka_brix_word a0) {
  const selka_brix_word args[1] = {a0};
  return invoke(lead, handle, method, 1, args);
}

int selka_brix_qhi5(selka_brix_word lead, int handle, uint32_t method, selka_brix_word a0,
                    selka_brix_word a1) {
  const selka_brix_word args[2] = {a0, a1};
  return invoke(lead, handle, method, 2, args);
}

int selka_brix_qhi6(selka_brix_word lead, int handle, uint32_t method, selka_brix_word a0,
                    selka_brix_word a1, selka_brix_word a2) {
  const selka_brix_word args[3] = {a0, a1, a2};
  return invoke(lead, handle, method, 3, args);
}

int selka_brix_qhi7(selka_brix_word lead, int handle, uint32_t method, selka_brix_word a0,
                    selka_brix_word a1, selka_brix_word a2, selka_brix_word a3) {
  const selka_brix_word args[4] = {a0, a1, a2, a3};
  return invoke(lead, handle, method, 4, args);
}

int selka_brix_close(int handle) {
  Registry &r = reg();
  std::shared_ptr<const selka_brix_device> dev;
  {
    std::lock_guard<std::mutex> lk(r.lock);
    auto it = r.handles.find(handle);
    if (it == r.handles.end() || !it->second) return SELKA_BRIX_ERROR;
    dev = it->second;
  }
  /* The device may wake blocked invocations of this handle; no registry lock meanwhile. */
  int rc = dev->close ? dev->close(dev->ctx, handle) : 0;
  if (rc != 0) return rc;
  std::lock_guard<std::mutex> lk(r.lock);
  auto it = r.handles.find(handle);
  // Another close may have finished while the lock was free and the number may now belong to
  // another device, so the entry is erased only if it still points to the device that was asked.
  if (it != r.handles.end() && it->second == dev) r.handles.erase(it);
  return 0;
}

// The struct is copied, so the caller may discard its own, but ctx is copied as a pointer: what it
// points to must last as long as calls can reach the device.
int selka_brix_register(const char *name, const selka_brix_device *device) {
  if (!name || !*name || !device) return SELKA_BRIX_ERROR;
  auto copy = std::make_shared<const selka_brix_device>(*device);
  Registry &r = reg();
  std::lock_guard<std::mutex> lk(r.lock);
  r.devices[name] = copy;
  return 0;
}

int selka_brix_unregister(const char *name) {
  if (!name) return SELKA_BRIX_ERROR;
  Registry &r = reg();
  std::lock_guard<std::mutex> lk(r.lock);
  // Drops only the name; handles hold their own references to the device.
  return r.devices.erase(name) ? 0 : SELKA_BRIX_ERROR;
}

int selka_brix_host_open_handles(void) {
  Registry &r = reg();
  std::lock_guard<std::mutex> lk(r.lock);
  int n = 0;
  // Reserved numbers are skipped, so an open still being decided is not counted.
  for (const auto &kv : r.handles)
    if (kv.second) ++n;
  return n;
}

}  // extern "C"
