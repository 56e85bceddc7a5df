/*
 * Translates the reason a run ended into the short text shown by hosts and into a numeric exit
 * flag. The two switches are independent and keep no state, so a new reason needs an entry in
 * both. Summary::exitFlag consults the flag only when the point is feasible.
 */
#include "api/Summary.h"

namespace TALMIR {

// Returns string literals, so the caller must not free or modify them.
const char* reasonName(ExitReason reason) {
  switch (reason) {
    case ExitReason::rhoEnd:
      return "rhoend";
    case ExitReason::fixed:
      return "fixed";
    case ExitReason::standstill:
      return "standstill";
    case ExitReason::target:
      return "target";
    case ExitReason::iterationLimit:
      return "iterations";
    case ExitReason::evaluationLimit:
      return "evaluations";
    case ExitReason::monitorStop:
      return "monitor";
    case ExitReason::unimprovable:
      return "unimprovable";
    case ExitReason::failures:
      return "failures";
    case ExitReason::penalty:
      return "penalty";
    case ExitReason::stalled:
      return "stalled";
    case ExitReason::notStationary:
      return "notstationary";
  }
  return "stalled";
}

// Summary::success holds only for the value 1. A run that reached rhoEnd at an infeasible point
// therefore reports -2, not 1.
int exitFlagOf(ExitReason reason) {
  switch (reason) {
    case ExitReason::rhoEnd:
    case ExitReason::fixed:
    case ExitReason::standstill:
    case ExitReason::target:
      return 1;
    case ExitReason::iterationLimit:
    case ExitReason::evaluationLimit:
      return 0;
    case ExitReason::monitorStop:
      return -1;
    case ExitReason::unimprovable:
    case ExitReason::failures:
    case ExitReason::penalty:
    case ExitReason::stalled:
    case ExitReason::notStationary:
      return -4;
  }
  return -4;
}

}  // namespace TALMIR
