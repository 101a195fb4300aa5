/* Stand-in: every kernel header of the module leads to the one stand-in API. */
#include "../kernel_api.h"
