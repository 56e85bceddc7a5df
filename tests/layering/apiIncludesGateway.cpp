// Compiled only by the layering test, which expects the build to fail: api/ is the top of the
// core, below the hosts, and must not see the gateway's headers.
#include "api/solve.h"
#include "gateway/host.h"

int layeringProbeHost() { return 0; }
