#include "StrovelResets.h"

#include "Ext631Hooks.h"
#include "QVIoQuil.h"
#include "QVTree.h"
#include "QuilVar.h"
#include "StateMachineMgr.h"

void resetStrovelLibraries() {
  PROXY_Reset();
  QVTree_Reset();
  QVIo_reset();
  QUILVAR_Reset();
  EXT631_Reset();
}
