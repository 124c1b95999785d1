/* Host stand-in for the real-time OS services the system uses: recursive mutexes,
 * condition variables, threads and the 19.2 MHz hardware tick counter. */
#ifndef SELKA_H
#define SELKA_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SELKA_OK 0
#define SELKA_ERROR (-1)
#define SELKA_BUSY (-1)

/* Recursive mutex: the owner may lock it again and must unlock it as often. */
typedef struct {
  pthread_mutex_t inner;
  volatile unsigned long owner; /* read with atomics; 0 = free */
  uint32_t count;
} selka_rmutex_t;

int selka_rmutex_init(selka_rmutex_t *m);
int selka_rmutex_lock(selka_rmutex_t *m);
int selka_rmutex_unlock(selka_rmutex_t *m);
/* 0 when taken without blocking, SELKA_BUSY (-1) when another thread owns it. */
int selka_rmutex_try_lock(selka_rmutex_t *m);
int selka_rmutex_destroy(selka_rmutex_t *m);

typedef struct {
  pthread_cond_t cv;
} selka_cond_t;

int selka_cond_init(selka_cond_t *c);
/* Releases the mutex fully (whatever its depth), waits, and takes it back at the same depth.
 * Like any condition variable it may return without a signal. */
int selka_cond_wait(selka_cond_t *c, selka_rmutex_t *m);
int selka_cond_signal(selka_cond_t *c);
int selka_cond_destroy(selka_cond_t *c);

/* Thread attributes: name of at most 15 characters (16-byte field), priority, stack. */
typedef struct {
  char name[16];
  uint16_t priority;
  void *stack_addr;
  uint32_t stack_size;
} selka_thread_attr_t;

typedef void (*selka_thread_entry_t)(void *arg);

void selka_thread_attr_init(selka_thread_attr_t *attr);
/* 0 and *tid set on success. The stack block stays the caller's; the host runs the thread
 * on a stack of its own at least as large (raised to the host minimum). */
int selka_thread_create(uint32_t *tid, const selka_thread_attr_t *attr, selka_thread_entry_t entry,
                        void *arg);
/* 0 once the thread ended; its exit status in *status when non-null. */
int selka_thread_join(uint32_t tid, int *status);
__attribute__((noreturn)) void selka_thread_exit(int status);
uint32_t selka_thread_get_id(void);
/* The thread's priority (>= 0), or a negative status for an unknown thread. */
int selka_thread_get_priority(uint32_t tid);
int selka_thread_set_priority(uint32_t tid, uint16_t priority);
int selka_thread_resume(uint32_t tid);

/* The hardware tick counter: 19.2 MHz, read from the host clock. */
#define SELKA_HW_TICKS_PER_SEC 19200000ull
uint64_t selka_sysclock_get_hw_ticks(void);

/* ---- host controls (not part of the device platform) ---- */

/* Recorded attributes of a thread created through selka_thread_create (requested values). */
int selka_host_thread_info(uint32_t tid, selka_thread_attr_t *out);
/* Threads created and not yet joined. */
int selka_host_live_threads(void);
/* The next n condition-variable waits (any thread) return at once without a signal. */
void selka_host_inject_spurious_wakeups(int n);
/* Injected wake-ups not yet consumed by a wait. */
int selka_host_pending_spurious_wakeups(void);
/* The next n thread creations fail with SELKA_ERROR. */
void selka_host_fail_thread_create(int n);
/* Added (wrapping) to every tick count read, without moving the host clock: lets a test
 * reach tick differences the clock cannot, or a counter wrap. 0 by default. */
void selka_host_set_tick_offset(uint64_t ticks);

#ifdef __cplusplus
}
#endif

#endif /* SELKA_H */
