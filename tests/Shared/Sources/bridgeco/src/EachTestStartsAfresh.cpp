// The register table goes before the next test, so each test that builds a
// module proxy (whose construction fills the table) may build one.
#include "BcReg.h"
#include "ResetBeforeEachTest.h"

namespace {
const bool kResets = resetBeforeEachTest(BcReg_Reset);
}  // namespace
