// The register table goes before the next test, so each test's fixture may
// build its module proxy (whose construction fills the table).
#include "BcReg.h"
#include "ResetBeforeEachTest.h"

namespace {
const bool kResets = resetBeforeEachTest(BcReg_Reset);
}  // namespace
