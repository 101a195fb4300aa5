// What strovel's variable tree expects of its control interfaces: the
// handler record that serves every engine object request from the tree by
// path, and the value functions of the flag and list objects of the
// descriptor tree under 6.
#pragma once

#include "ProjQuilVar.h"
#include "QVInterface.h"
#include "QuilVar.h"

class QVTree;

// strovel's tree hook (QVTreeHooks::installHandlers): every object type of
// strovel's engine build goes to QVInterfaceHandlers, and the tree's bus
// callbacks learn of failed and refused transfers.
void STROVEL_InstallTreeHandlers(QVTree& tree);
