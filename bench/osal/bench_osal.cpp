// Costs of the OS layer's hot paths: a signal hand-over between two threads and the FIFO
// queue's copy in and out.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "MMOSAL.h"
#include "priority_queue.h"

namespace {

struct Echo {
  MM_SignalQ q = nullptr;
  MM_Signal sig[2] = {};  // 0 exit, 1 job
  MM_SignalQ ackq = nullptr;
  MM_Signal ack[1] = {};
};

void echo_main(void *arg) {
  auto *e = static_cast<Echo *>(arg);
  for (;;) {
    uintptr_t got = 0;
    if (MM_SignalQ_Wait(e->q, &got) != 0 || got == 0) continue;
    if (got == reinterpret_cast<uintptr_t>(&e->sig[0])) return;
    MM_Signal_Set(e->ack[0]);
  }
}

// One iteration is a round trip: Set -> Wait on the other thread, and back.
void BM_SignalHandOverRoundTrip(benchmark::State &state) {
  Echo e;
  MM_SignalQ_Create(&e.q);
  for (auto &s : e.sig) MM_Signal_Create(e.q, reinterpret_cast<uintptr_t>(&s), nullptr, &s);
  MM_SignalQ_Create(&e.ackq);
  MM_Signal_Create(e.ackq, reinterpret_cast<uintptr_t>(&e.ack[0]), nullptr, &e.ack[0]);
  MM_Thread t = nullptr;
  if (MM_Thread_CreateEx(50, 0, echo_main, &e, 20480, "BENCH_ECHO", &t) != 0) {
    state.SkipWithError("thread creation failed");
    return;
  }
  for (auto _ : state) {
    MM_Signal_Set(e.sig[1]);
    uintptr_t got = 0;
    while (MM_SignalQ_Wait(e.ackq, &got) != 0) {
    }
  }
  state.counters["hand-overs/s"] =
      benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  MM_Signal_Set(e.sig[0]);
  MM_Thread_Join(t, nullptr);
  MM_Thread_Release(t);
  for (auto &s : e.sig) MM_Signal_Release(s);
  MM_Signal_Release(e.ack[0]);
  MM_SignalQ_Release(e.q);
  MM_SignalQ_Release(e.ackq);
}
BENCHMARK(BM_SignalHandOverRoundTrip)->UseRealTime();

// One push and one pop on one thread; the argument is the element size (1,872 bytes is a
// touch event record, 16 a command).
void BM_PQ_PushPop(benchmark::State &state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  PQ q;
  PQ_Init(&q, size, 10);
  std::vector<uint8_t> in(size, 0x5A), out(size);
  for (auto _ : state) {
    PQ_Push(&q, in.data());
    PQ_Pop(&q, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * 2);
  PQ_Free(&q);
}
BENCHMARK(BM_PQ_PushPop)->Arg(4)->Arg(16)->Arg(1872);

// A producer and a consumer thread passing 1,872-byte records through a queue of 10.
void BM_PQ_TwoThreads(benchmark::State &state) {
  constexpr uint32_t kSize = 1872;
  constexpr int kBatch = 10000;
  PQ q;
  PQ_Init(&q, kSize, 10);
  for (auto _ : state) {
    std::thread producer([&] {
      std::vector<uint8_t> in(kSize, 1);
      for (int i = 0; i < kBatch; ++i)
        while (!PQ_Push(&q, in.data())) std::this_thread::yield();
    });
    std::vector<uint8_t> out(kSize);
    for (int i = 0; i < kBatch; ++i)
      while (!PQ_Pop(&q, out.data())) std::this_thread::yield();
    producer.join();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
  PQ_Free(&q);
}
BENCHMARK(BM_PQ_TwoThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
