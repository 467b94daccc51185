// A page is confined by the browser: it reaches only its own origin's
// storage, and its Content Security Policy (pagina/index.html) lets it load
// and connect to nothing but its own origin. The game has nothing to give up.
#include "sistema.h"

void confinar(const char*) {}
