// The game built without its confinement, for the tests that show what a
// game taken over could do without it.
#include "sistema.h"

void confinar(const char*) {}
