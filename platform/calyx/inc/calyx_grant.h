/* The runtime's record of what it granted each open connection: the access level up to which
 * the connection's console commands run. The host side of the runtime sets it when it opens
 * a connection and drops it when the connection closes; a skeleton asks for it on a call. */
#ifndef CALYX_GRANT_H
#define CALYX_GRANT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A connection never granted anything has level 0. Returns 0, or 1 for connection 0 or when
 * the grant table is full. */
int calyx_conn_grant(uint64_t connection, uint8_t level);
void calyx_conn_revoke(uint64_t connection);
uint8_t calyx_conn_granted_level(uint64_t connection);

#ifdef __cplusplus
}
#endif

#endif /* CALYX_GRANT_H */
