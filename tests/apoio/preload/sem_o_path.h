// Included before anything else in a build of the game for a system without
// O_PATH: the header's guard keeps it undefined for the rest of the file.
#include <fcntl.h>
#undef O_PATH
