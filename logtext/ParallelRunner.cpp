#include "ParallelRunner.h"

#include <QThread>
#include <QThreadPool>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

int ReaderThreads(int threads) {
  return threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
}

namespace {

// How long a thread waiting for the next batch, or for its batch to end, keeps looking before
// it sleeps: longer than the calling thread's own work between the batches of one read.
constexpr auto SpinTime = std::chrono::microseconds(200);

inline void Pause() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// Waits until value is no longer old, and returns it.
template <typename T>
T AwaitChange(const std::atomic<T>& value, T old) {
  const auto deadline = std::chrono::steady_clock::now() + SpinTime;
  for (unsigned i = 1;; ++i) {
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    if (i % 64 == 0 && std::chrono::steady_clock::now() > deadline) break;
    Pause();
  }
  for (;;) {
    value.wait(old, std::memory_order_acquire);
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

// The work items of one call, taken in turn by whoever is free.
struct TBatch {
  const std::function<void(int)>* Work = nullptr;
  int Count = 0;
  std::atomic<int> Next{0};
  std::exception_ptr Failure;
  std::mutex FailureLock;

  void Take() {
    try {
      for (int i; (i = Next.fetch_add(1, std::memory_order_relaxed)) < Count;) (*Work)(i);
    } catch (...) {  // out of memory: rethrown on the calling thread
      const std::lock_guard lock(FailureLock);
      if (!Failure) Failure = std::current_exception();
    }
  }
};

// Threads that stay with RunInParallel. QThreadPool hands each call to threads asleep since
// the last one, and waking them costs 70 us (two threads) to 350 us (fifteen) a call on a
// virtual machine, as much as the parsing of a 2 MB block on all of them. These look for the
// next call for a while before they sleep, so the blocks of a read follow each other at once.
// One call at a time; another one meanwhile (from a work item, or from a second thread) runs
// on QThreadPool as before.
class TTeam {
 public:
  static TTeam& Instance() {
    static TTeam* const team = new TTeam;  // never destroyed: its threads outlive main()
    return *team;
  }

  // false, doing nothing, when the team is busy.
  bool Run(int count, int helpers, const std::function<void(int)>& work) {
    if (Busy.exchange(true, std::memory_order_acquire)) return false;
    struct TRelease {
      std::atomic<bool>& Flag;
      ~TRelease() { Flag.store(false, std::memory_order_release); }
    } release{Busy};
    helpers = std::min(helpers, MaxHelpers);
    while (static_cast<int>(Workers.size()) < helpers) {
      Workers.push_back(std::make_unique<TWorker>());
      std::thread(&TTeam::Serve, this, std::ref(*Workers.back())).detach();
    }
    Batch.Work = &work;
    Batch.Count = count;
    Batch.Next.store(0, std::memory_order_relaxed);
    Batch.Failure = nullptr;
    Pending.store(helpers, std::memory_order_relaxed);
    for (int w = 0; w < helpers; ++w) {
      TWorker& worker = *Workers[static_cast<std::size_t>(w)];
      worker.Go.fetch_add(1, std::memory_order_release);
      worker.Go.notify_one();
    }
    Batch.Take();
    for (int left; (left = Pending.load(std::memory_order_acquire)) != 0;)
      AwaitChange(Pending, left);
    if (Batch.Failure) std::rethrow_exception(std::exchange(Batch.Failure, nullptr));
    return true;
  }

 private:
  struct alignas(64) TWorker {
    std::atomic<std::uint32_t> Go{0};  // counts the calls handed to this thread
  };
  // Beyond the machine's threads a helper only takes turns with the others.
  const int MaxHelpers = std::max(1, QThread::idealThreadCount()) - 1;

  void Serve(TWorker& worker) {
    for (std::uint32_t seen = 0;;) {
      seen = AwaitChange(worker.Go, seen);
      Batch.Take();
      if (Pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Pending.notify_one();
    }
  }

  std::atomic<bool> Busy{false};
  std::vector<std::unique_ptr<TWorker>> Workers;  // changed only by the caller holding Busy
  TBatch Batch;
  alignas(64) std::atomic<int> Pending{0};  // helpers still at the current call
};

// The same on QThreadPool, for a call while the team is busy.
void RunOnPool(int count, int threads, const std::function<void(int)>& work) {
  TBatch batch;
  batch.Work = &work;
  batch.Count = count;
  std::latch done(threads - 1);
  for (int t = 1; t < threads; ++t)
    QThreadPool::globalInstance()->start([&] {
      batch.Take();
      done.count_down();
    });
  batch.Take();
  done.wait();
  if (batch.Failure) std::rethrow_exception(batch.Failure);
}

}  // namespace

void RunInParallel(int count, int threads, const std::function<void(int)>& work) {
  if (count <= 0) return;
  threads = std::min(ReaderThreads(threads), count);
  if (threads == 1) {
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  if (!TTeam::Instance().Run(count, threads - 1, work)) RunOnPool(count, threads, work);
}
