// The register table goes before the next test, so each test that builds a
// module proxy (whose construction fills the table) may build one. The rest
// of strovel's state these tests set up afresh themselves, but for the
// keypad's machine, registered once for the whole process.
#include "BcReg.h"
#include "ResetBeforeEachTest.h"

namespace {
const bool kResets = resetBeforeEachTest(BcReg_Reset);
}  // namespace
