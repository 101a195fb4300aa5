// What strovel's variable tree expects of its control interfaces: the
// handler record that serves every engine object request from the tree by
// path, and the value functions of the flag and list objects of the
// descriptor tree under 6.
#pragma once

#include "ProjQuilVar.h"
#include "QVInterface.h"
#include "QuilVar.h"
