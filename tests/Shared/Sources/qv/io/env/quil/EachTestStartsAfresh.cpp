// The program's one bus I/O that a test made goes before the next test.
#include "QVIoQuil.h"
#include "ResetBeforeEachTest.h"

namespace {
const bool kResets = resetBeforeEachTest([] { QVIo_reset(); });
}  // namespace
