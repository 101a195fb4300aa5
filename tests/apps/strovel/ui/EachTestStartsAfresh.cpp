// What a test left in strovel's libraries goes before the next test.
#include "ResetBeforeEachTest.h"
#include "StrovelResets.h"

namespace {
const bool kResets = resetBeforeEachTest(resetStrovelLibraries);
}  // namespace
