// Compiled only by the layering test, which expects the build to fail: driver/ sits below
// api/ and must not see its headers.
#include "api/solve.h"
#include "driver/runOptimizer.h"

int layeringProbeApi() { return 0; }
