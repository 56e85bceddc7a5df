/*
 * Supplies the fallback monitor: runs go on, text is flushed at once.
 */
#include "api/Monitor.h"

#include <cstdio>

namespace TALMIR {

bool Monitor::afterIteration(const Progress&) { return false; }

void Monitor::print(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace TALMIR
