/*
 * Builds recursive mutexes, condition variables and joinable threads on pthreads, and derives the
 * tick counter from the host clock. Lock ownership rests on small thread ids: each thread carries
 * its id in thread-local storage, and a mutex stores the id of its holder. Created threads also
 * have a record in g_threads, from creation until a successful join, which the priority and info
 * calls consult. Separate atomic counters let a test make waits return early or creations fail.
 */
#include "selka.h"

#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "host_clock.h"

namespace {

/* Host stacks never go below this: the device's small stacks cannot hold host frames,
 * least of all under the sanitizers. */
constexpr size_t kHostMinStack = 4u << 20;

std::atomic<int> g_spurious{0};
std::atomic<int> g_create_failures{0};
std::atomic<uint32_t> g_next_id{1};
std::atomic<uint64_t> g_tick_offset{0};

// Owned by g_threads from creation on; a successful join, or a failed creation, deletes it. The
// thread reads entry and arg from it, so it must outlive the start of the thread.
struct ThreadRec {
  pthread_t thread;
  selka_thread_attr_t attr;
  selka_thread_entry_t entry;
  void *arg;
};

std::mutex g_threads_lock;
std::map<uint32_t, ThreadRec *> g_threads;

// 0 means that this thread has no id yet.
thread_local uint32_t t_self_id = 0;

// Ids are handed out from 1, which leaves 0 free to mark an unowned mutex.
unsigned long self_token() { return static_cast<unsigned long>(selka_thread_get_id()); }

unsigned long load_owner(const selka_rmutex_t *m) {
  return __atomic_load_n(&m->owner, __ATOMIC_ACQUIRE);
}
void store_owner(selka_rmutex_t *m, unsigned long v) { __atomic_store_n(&m->owner, v, __ATOMIC_RELEASE); }

// Creation holds g_threads_lock until the record is complete, so the lookup below waits for that
// and then finds the id stored under this record.
void *trampoline(void *p) {
  auto *rec = static_cast<ThreadRec *>(p);
  t_self_id = 0;
  /* The id was fixed at creation; adopt it on this thread. */
  {
    std::lock_guard<std::mutex> lk(g_threads_lock);
    for (auto &kv : g_threads)
      if (kv.second == rec) t_self_id = kv.first;
  }
  rec->entry(rec->arg);
  return nullptr;
}

}  // namespace

extern "C" {

int selka_rmutex_init(selka_rmutex_t *m) {
  if (!m) return SELKA_ERROR;
  pthread_mutex_init(&m->inner, nullptr);
  store_owner(m, 0);
  m->count = 0;
  return SELKA_OK;
}

int selka_rmutex_lock(selka_rmutex_t *m) {
  if (!m) return SELKA_ERROR;
  unsigned long me = self_token();
  // Only this thread stores its own id as owner, so a match cannot be stale and count can be
  // changed without touching the inner mutex.
  if (load_owner(m) == me) {
    ++m->count;
    return SELKA_OK;
  }
  pthread_mutex_lock(&m->inner);
  store_owner(m, me);
  m->count = 1;
  return SELKA_OK;
}

// Each call undoes one lock: at depth 3, two calls only lower count and the third releases the
// inner mutex. A caller that is not the owner gets SELKA_ERROR and changes nothing.
int selka_rmutex_unlock(selka_rmutex_t *m) {
  if (!m) return SELKA_ERROR;
  if (load_owner(m) != self_token() || m->count == 0) return SELKA_ERROR;
  if (--m->count == 0) {
    // Cleared while the inner mutex is still held; done afterwards, it could wipe out the id of
    // the next owner.
    store_owner(m, 0);
    pthread_mutex_unlock(&m->inner);
  }
  return SELKA_OK;
}

int selka_rmutex_try_lock(selka_rmutex_t *m) {
  if (!m) return SELKA_ERROR;
  unsigned long me = self_token();
  if (load_owner(m) == me) {
    ++m->count;
    return SELKA_OK;
  }
  if (pthread_mutex_trylock(&m->inner) != 0) return SELKA_BUSY;
  store_owner(m, me);
  m->count = 1;
  return SELKA_OK;
}

int selka_rmutex_destroy(selka_rmutex_t *m) {
  if (!m) return SELKA_ERROR;
  return pthread_mutex_destroy(&m->inner) == 0 ? SELKA_OK : SELKA_ERROR;
}

int selka_cond_init(selka_cond_t *c) {
  if (!c) return SELKA_ERROR;
  return pthread_cond_init(&c->cv, nullptr) == 0 ? SELKA_OK : SELKA_ERROR;
}

int selka_cond_wait(selka_cond_t *c, selka_rmutex_t *m) {
  if (!c || !m) return SELKA_ERROR;
  unsigned long me = self_token();
  if (load_owner(m) != me) return SELKA_ERROR;
  uint32_t depth = m->count;
  int budget = g_spurious.load();
  // A failed exchange reloads budget, so the loop ends with budget above 0 only if this thread
  // consumed one injected wake-up. With 2 pending, the counter becomes 1 and budget stays 2.
  while (budget > 0 && !g_spurious.compare_exchange_weak(budget, budget - 1)) {
  }
  // The inner mutex is locked once whatever the depth, so a single release is enough. Owner and
  // count must read as free before another thread gets in, and are restored from depth after the
  // wait.
  m->count = 0;
  store_owner(m, 0);
  if (budget > 0) {
    /* Injected spurious wake-up: give the lock up briefly and come back without a signal. */
    pthread_mutex_unlock(&m->inner);
    pthread_mutex_lock(&m->inner);
  } else {
    pthread_cond_wait(&c->cv, &m->inner);
  }
  store_owner(m, me);
  m->count = depth;
  return SELKA_OK;
}

int selka_cond_signal(selka_cond_t *c) {
  if (!c) return SELKA_ERROR;
  return pthread_cond_signal(&c->cv) == 0 ? SELKA_OK : SELKA_ERROR;
}

int selka_cond_destroy(selka_cond_t *c) {
  if (!c) return SELKA_ERROR;
  return pthread_cond_destroy(&c->cv) == 0 ? SELKA_OK : SELKA_ERROR;
}

void selka_thread_attr_init(selka_thread_attr_t *attr) {
  if (!attr) return;
  std::memset(attr, 0, sizeof *attr);
  std::strcpy(attr->name, "selka");
  attr->priority = 100;
  attr->stack_size = 4096;
}

int selka_thread_create(uint32_t *tid, const selka_thread_attr_t *attr, selka_thread_entry_t entry,
                        void *arg) {
  if (!tid || !attr || !entry) return SELKA_ERROR;
  int fail = g_create_failures.load();
  // Takes one injected failure in the same way as the wait does, before anything is allocated.
  while (fail > 0 && !g_create_failures.compare_exchange_weak(fail, fail - 1)) {
  }
  if (fail > 0) return SELKA_ERROR;

  auto *rec = new ThreadRec{};
  rec->attr = *attr;
  // The caller's name may fill all 16 bytes, so the copy is cut to 15 characters and a terminator.
  rec->attr.name[15] = '\0';
  rec->entry = entry;
  rec->arg = arg;

  pthread_attr_t pa;
  pthread_attr_init(&pa);
  size_t stack = attr->stack_size;
  if (stack < kHostMinStack) stack = kHostMinStack;
  pthread_attr_setstacksize(&pa, stack);

  uint32_t id = g_next_id.fetch_add(1);
  {
    // Held across pthread_create so that the new thread cannot look itself up, nor another thread
    // join it, before rec->thread is written.
    std::lock_guard<std::mutex> lk(g_threads_lock);
    g_threads[id] = rec;
    int rc = pthread_create(&rec->thread, &pa, trampoline, rec);
    pthread_attr_destroy(&pa);
    if (rc != 0) {
      g_threads.erase(id);
      delete rec;
      return SELKA_ERROR;
    }
    pthread_setname_np(rec->thread, rec->attr.name);
  }
  *tid = id;
  return SELKA_OK;
}

int selka_thread_join(uint32_t tid, int *status) {
  ThreadRec *rec = nullptr;
  {
    std::lock_guard<std::mutex> lk(g_threads_lock);
    auto it = g_threads.find(tid);
    if (it == g_threads.end()) return SELKA_ERROR;
    rec = it->second;
  }
  // The join runs without g_threads_lock, since a thread that is just starting needs that lock to
  // find its id. If the join fails, the record stays in the map.
  void *ret = nullptr;
  if (pthread_join(rec->thread, &ret) != 0) return SELKA_ERROR;
  {
    std::lock_guard<std::mutex> lk(g_threads_lock);
    g_threads.erase(tid);
  }
  delete rec;
  // The status travels inside the thread's return pointer; an entry function that simply returns
  // yields 0.
  if (status) *status = static_cast<int>(reinterpret_cast<intptr_t>(ret));
  return SELKA_OK;
}

void selka_thread_exit(int status) { pthread_exit(reinterpret_cast<void *>(static_cast<intptr_t>(status))); }

// Threads not started through selka_thread_create, such as the main thread, get an id on first
// use. They have no record, so the priority calls report SELKA_ERROR for them.
uint32_t selka_thread_get_id(void) {
  if (t_self_id == 0) t_self_id = g_next_id.fetch_add(1);
  return t_self_id;
}

int selka_thread_get_priority(uint32_t tid) {
  std::lock_guard<std::mutex> lk(g_threads_lock);
  auto it = g_threads.find(tid);
  if (it == g_threads.end()) return SELKA_ERROR;
  return it->second->attr.priority;
}

// Changes the recorded value only; the host scheduler is not told.
int selka_thread_set_priority(uint32_t tid, uint16_t priority) {
  std::lock_guard<std::mutex> lk(g_threads_lock);
  auto it = g_threads.find(tid);
  if (it == g_threads.end()) return SELKA_ERROR;
  it->second->attr.priority = priority;
  return SELKA_OK;
}

// Threads run from creation, so this only reports whether the id is known.
int selka_thread_resume(uint32_t tid) {
  std::lock_guard<std::mutex> lk(g_threads_lock);
  return g_threads.count(tid) ? SELKA_OK : SELKA_ERROR;
}

uint64_t selka_sysclock_get_hw_ticks(void) {
  /* 19.2 MHz = 24 ticks per 1,250 ns; split to stay exact without overflow. */
  uint64_t ns = host_clock_now_ns();
  // At 3,000 ns the whole part gives 2 * 24 = 48 and the remaining 500 ns give 12,000 / 1,250 = 9,
  // rounded down: 57 ticks.
  return (ns / 1250u) * 24u + (ns % 1250u) * 24u / 1250u + g_tick_offset.load();
}

void selka_host_set_tick_offset(uint64_t ticks) { g_tick_offset.store(ticks); }

int selka_host_thread_info(uint32_t tid, selka_thread_attr_t *out) {
  std::lock_guard<std::mutex> lk(g_threads_lock);
  auto it = g_threads.find(tid);
  if (it == g_threads.end() || !out) return SELKA_ERROR;
  *out = it->second->attr;
  return SELKA_OK;
}

int selka_host_live_threads(void) {
  std::lock_guard<std::mutex> lk(g_threads_lock);
  return static_cast<int>(g_threads.size());
}

void selka_host_inject_spurious_wakeups(int n) { g_spurious.store(n); }
int selka_host_pending_spurious_wakeups(void) { return g_spurious.load(); }
void selka_host_fail_thread_create(int n) { g_create_failures.store(n); }

}  // extern "C"
