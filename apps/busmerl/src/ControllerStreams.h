// The controller's own debug streams, beside the standard ones: "capp" for
// the controller application and "cquilraw" for raw bus traffic. They start
// switched off; the controller registers them by name at start-up. The bus
// I/O adapters find capp by that name and trace on it too.
#pragma once

#include "dbstrm.h"

extern DebugStream capp;
extern DebugStream cquilraw;
