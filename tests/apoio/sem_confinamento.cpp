// The game built without its confinement, for the tests that show what a
// game taken over could do without it: no porteiro, and every right its
// user has.
#include "sistema.h"

void confinar(const char*) {}
void confinarPorteiro() {}
