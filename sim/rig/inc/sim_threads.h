/* What the host knows of a thread of this process, for stepping the stack in virtual time:
 * a thread found by name, and whether it is asleep in the kernel (blocked on a wait). */
#ifndef SIM_THREADS_H
#define SIM_THREADS_H

#include <sys/types.h>

namespace sim {

/* The newest thread of this process with this name (at most 15 characters count), or 0. */
pid_t thread_named(const char *name);
/* True once the thread is blocked on a wait; false for a running or vanished thread. */
bool thread_sleeping(pid_t tid);
/* The calling thread's id, as thread_named finds it. */
pid_t this_thread_id();

}  // namespace sim

#endif /* SIM_THREADS_H */
