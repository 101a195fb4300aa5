// The module proxy's CnE values and persistent parameters (register 69).
#include "BcModule.h"

// Filled in by the CnE code.
void BcModule::processCneAnswer(const BcCmd&) {}
