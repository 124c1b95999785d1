/*
 * Maps the integer ids that clients hold to object pointers, in a fixed table under one lock. A
 * lookup succeeds only if id, kind and connection all match, so an id used from another connection
 * looks just like an unknown one. The table never frees an object: removing an entry only forgets
 * the pointer. Connection numbers come from a counter under the same lock.
 */
#include "touch_handle.h"

#include <mutex>

namespace {

struct HandleEntry {
  uint32_t id; /* 0: free slot */
  uint8_t kind;
  void *object;
  uint64_t connection;
};

std::mutex g_lock;
HandleEntry g_entries[TOUCH_HANDLE_CAPACITY];
uint32_t g_lastId;
uint64_t g_lastConnection;

bool id_live(uint32_t id) {
  for (const auto &e : g_entries)
    if (e.id == id) return true;
  return false;
}

// The caller must hold g_lock. Id 0 is turned away first because free slots carry it too and could
// otherwise match.
HandleEntry *find(touch_handle_kind kind, uint32_t id, uint64_t connection) {
  if (id == 0) return nullptr;
  for (auto &e : g_entries)
    if (e.id == id && e.kind == kind && e.connection == connection) return &e;
  return nullptr;
}

}  // namespace

extern "C" uint32_t touch_handle_add(touch_handle_kind kind, void *object, uint64_t connection) {
  if (object == nullptr) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  HandleEntry *slot = nullptr;
  for (auto &e : g_entries)
    if (e.id == 0) {
      slot = &e;
      break;
    }
  if (slot == nullptr) return 0;
  // Ids run on, so an id of a closed object stays unknown for 2^32 openings.
  do {
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped. The loop ends because a free slot
    // was found, so fewer ids are live than the table has slots.
    ++g_lastId;
  } while (g_lastId == 0 || id_live(g_lastId));
  *slot = HandleEntry{g_lastId, static_cast<uint8_t>(kind), object, connection};
  return slot->id;
}

extern "C" void *touch_handle_get(touch_handle_kind kind, uint32_t id, uint64_t connection) {
  std::lock_guard<std::mutex> guard(g_lock);
  HandleEntry *e = find(kind, id, connection);
  return e ? e->object : nullptr;
}

extern "C" int touch_handle_remove(touch_handle_kind kind, uint32_t id, uint64_t connection) {
  std::lock_guard<std::mutex> guard(g_lock);
  HandleEntry *e = find(kind, id, connection);
  if (e == nullptr) return 1;
  *e = HandleEntry{};
  return 0;
}

extern "C" uint32_t touch_handle_count(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  uint32_t n = 0;
  for (const auto &e : g_entries)
    if (e.id != 0) ++n;
  return n;
}

extern "C" uint64_t touch_conn_new_id(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  return ++g_lastConnection;
}
