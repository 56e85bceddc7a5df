// Compiled only by the layering test, which expects the build to fail: numeric/ sits below
// model/ and must not see its headers.
#include "model/Polynomial.h"
#include "numeric/Vector.h"

int layeringProbe() { return 0; }
