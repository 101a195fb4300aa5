#include "StrovelResets.h"

#include "BcReg.h"
#include "Ext631Hooks.h"
#include "QVIoQuil.h"
#include "QVTree.h"
#include "QuilVar.h"
#include "StateMachineMgr.h"

// Every reset here is needed by a binary that runs this: among them, the
// registry must forget the machines a test registered under fixed names (the
// transmit queue of each new bus I/O among them) before the next test
// registers them again; and the register table, which each module proxy's
// construction fills, must be empty when the next test builds one.
void resetStrovelLibraries() {
  BcReg_Reset();
  PROXY_Reset();
  QVTree_Reset();
  QVIo_reset();
  QUILVAR_Reset();
  EXT631_Reset();
}
