// The controller's own debug streams, beside the standard ones: "capp" for
// the controller application and "cquilraw" for raw bus traffic. They start
// switched off; the controller registers them by name at start-up. capp is
// also the stream the bus I/O adapters trace on.
#pragma once

#include "AppStream.h"
#include "dbstrm.h"

extern DebugStream cquilraw;
