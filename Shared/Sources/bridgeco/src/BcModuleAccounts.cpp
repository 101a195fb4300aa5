// The module proxy's service accounts (register 208 "ServiceCmd").
#include "BcModule.h"

// Filled in by the service-account code.
void BcModule::processServiceCmd(const BcCmd&) {}
