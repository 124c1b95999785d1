/*
 * Keeps the access level of each connection in a fixed table of 32 slots under one lock. A grant
 * updates the connection's slot or takes the first free one, and a revoke clears it. Lookups that
 * find no slot give level 0.
 */
#include "calyx_grant.h"

#include <mutex>

namespace {

struct Grant {
  uint64_t connection; /* 0: free slot */
  uint8_t level;
};

constexpr uint32_t kGrantCapacity = 32;

std::mutex g_lock;
Grant g_grants[kGrantCapacity];

}  // namespace

extern "C" int calyx_conn_grant(uint64_t connection, uint8_t level) {
  if (connection == 0) return 1;
  std::lock_guard<std::mutex> guard(g_lock);
  Grant *free_slot = nullptr;
  for (auto &g : g_grants) {
    if (g.connection == connection) {
      g.level = level;
      return 0;
    }
    // Only remembered, not taken yet: a later slot may already hold this connection, and it must
    // not get two.
    if (g.connection == 0 && free_slot == nullptr) free_slot = &g;
  }
  if (level == 0) return 0;  // the default needs no entry
  if (free_slot == nullptr) return 1;
  *free_slot = Grant{connection, level};
  return 0;
}

extern "C" void calyx_conn_revoke(uint64_t connection) {
  if (connection == 0) return;
  std::lock_guard<std::mutex> guard(g_lock);
  for (auto &g : g_grants)
    if (g.connection == connection) g = Grant{};
}

extern "C" uint8_t calyx_conn_granted_level(uint64_t connection) {
  if (connection == 0) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  for (const auto &g : g_grants)
    if (g.connection == connection) return g.level;
  return 0;
}
