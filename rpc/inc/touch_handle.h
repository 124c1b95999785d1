/* Handles that the client holds (framework, engine and user-case handles) are opaque 32-bit
 * ids of a table of live objects, each bound to the connection that created it. (The access
 * level each connection was granted is the runtime's: calyx_grant.h.) */
#ifndef TOUCH_HANDLE_H
#define TOUCH_HANDLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  TOUCH_HANDLE_FWK = 1,    /* OrvaHandle */
  TOUCH_HANDLE_AUE = 2,    /* engine context */
  TOUCH_HANDLE_AUE_UC = 3, /* user-case handle */
} touch_handle_kind;

#define TOUCH_HANDLE_CAPACITY 64u

/* Enters a live object; returns its id (never 0), or 0 when the object is null or the table
 * is full. */
uint32_t touch_handle_add(touch_handle_kind kind, void *object, uint64_t connection);
/* The object behind id when it is live, of that kind and bound to that connection; else null. */
void *touch_handle_get(touch_handle_kind kind, uint32_t id, uint64_t connection);
/* Forgets id (same match as touch_handle_get); 0, or 1 when there was no such entry. */
int touch_handle_remove(touch_handle_kind kind, uint32_t id, uint64_t connection);
/* Number of live entries (for tests and leak checks). */
uint32_t touch_handle_count(void);

/* A fresh connection id for open (never 0, never handed out twice). */
uint64_t touch_conn_new_id(void);

#ifdef __cplusplus
}
#endif

#endif /* TOUCH_HANDLE_H */
