// The application debug stream "capp" of the program that runs the bus I/O
// adapters, as the program registered it at start-up (AddDebugStream); the
// serial adapter traces on it. Nothing is written while no program stream of
// that name is registered.
#pragma once

#include <ostream>

std::ostream& QUILIO_AppStream();
