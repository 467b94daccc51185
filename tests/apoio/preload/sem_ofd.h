// Included before anything else in a build of the game that has to do
// without open-file-description locks, as with a C library older than they
// are: the header's guard keeps them undefined for the rest of the file.
#include <fcntl.h>
#undef F_OFD_GETLK
#undef F_OFD_SETLK
#undef F_OFD_SETLKW
