// strovel's static descriptor tree: the engine objects that the variable
// tree mirrors below the branch ExtInterface (path 6).
#pragma once

#include "QuilObject.h"

// The root: a directory whose children become 6.0, 6.3, ...
extern const QuilDirectory EXTINTERFACE_Root;
