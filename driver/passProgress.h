// The watch the main loop keeps on its own progress, so that no cycle
// of passes can run for ever. A pass (from one entry into the head of the loop to the next) makes
// progress when it calls the objective (a point the evaluation record did not answer: new, or
// failed before), improves fo or reduces rho. A pass without progress changes neither the record,
// nor fo, nor rho: its point was answered by the record (or it had none: a zero step, a step
// refused unevaluated), so when the interpolation set, the step and the record's answers come round
// again, only the iteration cap (none when niter <= 0) would end the loop. Passes that call
// the objective are bounded elsewhere: each failed trial step halves delta, and a failed
// model-improvement point is retried a bounded number of times.
#ifndef TALMIR_DRIVER_PASSPROGRESS_H
#define TALMIR_DRIVER_PASSPROGRESS_H

namespace TALMIR {

// Passes without progress allowed in a row, per point of the interpolation set: a pass that
// changes the set without a call replaces one point of it by a point of the record, so the
// bound lets every one of the N = (n+1)(n+2)/2 points be replaced twice that way before the
// run counts as a cycle. Ordinary runs have at most 2 such passes in a row (the step answered
// by the record right after a model improvement, when that step is zero).
constexpr int kPassesWithoutProgressPerPoint = 2;
// Added to the bound, so that it stays well above those ordinary runs at n = 1 and 2 too.
constexpr int kExtraPassesWithoutProgress = 10;

class PassProgress {
 public:
  // setSize: N, the points of the interpolation set; calls, fo and rho at the first entry into
  // the head of the loop.
  PassProgress(int setSize, int calls, double fo, double rho)
      : bound_(kPassesWithoutProgressPerPoint * setSize + kExtraPassesWithoutProgress),
        calls_(calls),
        fo_(fo),
        rho_(rho) {}

  // Counts the pass that has just ended, given the calls of the objective made so far, fo and
  // rho at the next entry into the head. True when more than bound() passes in a row have
  // made no progress: rho must then be reduced (or the run finish when rho is rhoEnd), and
  // the count starts again.
  bool passEnded(int calls, double fo, double rho) {
    const bool progress = calls > calls_ || fo < fo_ || rho < rho_;
    calls_ = calls;
    fo_ = fo;
    rho_ = rho;
    withoutProgress_ = progress ? 0 : withoutProgress_ + 1;
    if (withoutProgress_ <= bound_) return false;
    withoutProgress_ = 0;
    return true;
  }

  int bound() const { return bound_; }
  // Passes without progress in a row so far.
  int withoutProgress() const { return withoutProgress_; }

 private:
  const int bound_;
  int withoutProgress_ = 0;
  // Calls, fo and rho at the last entry into the head.
  int calls_;
  double fo_;
  double rho_;
};

}  // namespace TALMIR

#endif  // TALMIR_DRIVER_PASSPROGRESS_H
