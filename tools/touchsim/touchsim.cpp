// The main job. Today the stack's lower layers stand alone: this runs the OS layer on the
// host (a worker thread fed through a signal queue and a FIFO) and prints what it did.
#include <cstdio>
#include <cstdint>

#include "MMOSAL.h"
#include "priority_queue.h"

namespace {

struct Worker {
  MM_SignalQ queue = nullptr;
  MM_Signal signals[2] = {nullptr, nullptr};  // 0 exit, 1 job
  PQ fifo{};
  uint32_t handled = 0;
  uint64_t sum = 0;
};

void worker_main(void *arg) {
  auto *w = static_cast<Worker *>(arg);
  for (;;) {
    uintptr_t got = 0;
    if (MM_SignalQ_Wait(w->queue, &got) != 0 || got == 0) continue;
    auto index = (got - reinterpret_cast<uintptr_t>(&w->signals[0])) / sizeof(MM_Signal);
    if (index == 0) return;
    uint32_t value;
    while (PQ_Pop(&w->fifo, &value)) {
      ++w->handled;
      w->sum += value;
    }
  }
}

}  // namespace

int main() {
  Worker w;
  if (MM_SignalQ_Create(&w.queue) != 0) return 1;
  for (auto &s : w.signals)
    if (MM_Signal_Create(w.queue, reinterpret_cast<uintptr_t>(&s), nullptr, &s) != 0) return 1;
  if (PQ_Init(&w.fifo, sizeof(uint32_t), 10) != 1) return 1;
  MM_Thread thread = nullptr;
  if (MM_Thread_CreateEx(50, 0, worker_main, &w, 20480, "CONTROLLER_TOUCH", &thread) != 0) return 1;

  uint32_t pushed = 0;
  for (uint32_t i = 1; i <= 1000; ++i) {
    while (!PQ_Push(&w.fifo, &i)) MM_Signal_Set(w.signals[1]);
    ++pushed;
    MM_Signal_Set(w.signals[1]);
  }
  while (!PQ_IsEmpty(&w.fifo)) MM_Signal_Set(w.signals[1]);
  MM_Signal_Set(w.signals[0]);
  int32_t status = 0;
  MM_Thread_Join(thread, &status);
  MM_Thread_Release(thread);

  std::printf("touchsim: the touch stack is not assembled yet; OS layer check only\n");
  std::printf("  worker thread handled %u of %u jobs, checksum %llu (expected %llu)\n", w.handled, pushed,
              static_cast<unsigned long long>(w.sum), 1000ull * 1001ull / 2ull);
  PQ_Free(&w.fifo);
  for (auto &s : w.signals) MM_Signal_Release(s);
  MM_SignalQ_Release(w.queue);
  return w.handled == pushed ? 0 : 1;
}
