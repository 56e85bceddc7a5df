// A team of threads that runs one task on a fixed set of slots, round after round: slot 0 on
// the calling thread, every other slot on a worker thread of its own that lives as long as
// the team. A round returns when every slot has finished it, so what the task of one round
// writes is there for the caller and for the next round. A caller that gives each slot the
// same part of its work every round keeps that part in the cache of the core that runs it.
// Rounds are meant to be short and many (a fraction of a millisecond): between rounds the
// threads spin for a while (kSpinChecks checks) before they sleep on a condition variable,
// since waking a sleeping thread takes tens of microseconds.
#ifndef TALMIR_NUMERIC_WORKERTEAM_H
#define TALMIR_NUMERIC_WORKERTEAM_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace TALMIR {

class WorkerTeam {
 public:
  // Up to slots - 1 worker threads; fewer when the system refuses to start more (slots()
  // tells how many slots there are). slots <= 1: no thread, run calls the task inline.
  explicit WorkerTeam(int slots);
  ~WorkerTeam();
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  int slots() const { return static_cast<int>(threads_.size()) + 1; }

  // Calls task(slot) once for every slot, 0 <= slot < slots(), and returns when all have
  // returned. The task must not throw, and must not call run of the same team.
  void run(const std::function<void(int)>& task);

 private:
  // About a millisecond of checks with a pause between them.
  static constexpr int kSpinChecks = 1 << 15;

  void work(int slot);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable roundStarted_;
  std::condition_variable roundFinished_;
  // The task of the current round; written before round_ moves on, read after.
  const std::function<void(int)>* task_ = nullptr;
  std::atomic<unsigned long> round_{0};  // rounds started; a worker runs each one once
  std::atomic<int> pending_{0};          // workers still in the current round
  std::atomic<bool> stopping_{false};
};

}  // namespace TALMIR

#endif
