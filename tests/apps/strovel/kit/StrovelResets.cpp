#include "StrovelResets.h"

#include "QVIoQuil.h"
#include "QVTree.h"
#include "StateMachineMgr.h"

void resetStrovelLibraries() {
  theStateMachineMgr().clear();
  QVTree_Reset();
  QVIo_reset();
}
