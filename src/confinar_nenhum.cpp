// Systems the game has no confinement for: it runs with every right its
// user has, as it always did.
#include "sistema.h"

void confinar(const char*) {}
