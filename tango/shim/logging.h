// Tango's headers include their own <logging.h>, which the library's
// logging.h would shadow (its directory is searched first, as -I): this
// directory comes before the library's in the server's include path and
// hands them Tango's.
#include <tango/logging.h>
