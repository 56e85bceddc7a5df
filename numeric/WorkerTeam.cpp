#include "numeric/WorkerTeam.h"

#include <system_error>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace TALMIR {

namespace {

// One wait between two checks of a flag another thread sets.
inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

WorkerTeam::WorkerTeam(int slots) {
  for (int slot = 1; slot < slots; slot++) {
    try {
      threads_.emplace_back(&WorkerTeam::work, this, slot);
    } catch (const std::system_error&) {
      break;  // the slots started so far do the work
    }
  }
}

WorkerTeam::~WorkerTeam() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  roundStarted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerTeam::run(const std::function<void(int)>& task) {
  if (threads_.empty()) {
    task(0);
    return;
  }
  {
    // Under the mutex, so that a worker about to sleep sees the new round or its signal.
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    pending_.store(static_cast<int>(threads_.size()), std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_release);
  }
  roundStarted_.notify_all();
  task(0);
  for (int check = 0; check < kSpinChecks; check++) {
    if (pending_.load(std::memory_order_acquire) == 0) return;
    pause();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  roundFinished_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
}

void WorkerTeam::work(int slot) {
  unsigned long done = 0;
  for (;;) {
    bool started = false;
    for (int check = 0; check < kSpinChecks && !started; check++) {
      started = round_.load(std::memory_order_acquire) != done || stopping_.load();
      if (!started) pause();
    }
    if (!started) {
      std::unique_lock<std::mutex> lock(mutex_);
      roundStarted_.wait(lock, [this, done] {
        return stopping_.load() || round_.load(std::memory_order_acquire) != done;
      });
    }
    if (stopping_.load()) return;
    done = round_.load(std::memory_order_acquire);
    (*task_)(slot);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // The last of the round: wake the caller if it sleeps (under the mutex, so that the
      // signal cannot fall between its check and its wait).
      std::lock_guard<std::mutex> lock(mutex_);
      roundFinished_.notify_one();
    }
  }
}

}  // namespace TALMIR
