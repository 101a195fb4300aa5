// What a test left in the engine's objects (the kept hardware address among
// them) and the kept GPIO lines of its device tree go before the next test.
#include "BoardGpio.h"
#include "QuilEngineObjects.h"
#include "ResetBeforeEachTest.h"

namespace {
const bool kResets = resetBeforeEachTest([] {
  QUILENGINE_ResetObjects();
  BOARDGPIO_CloseAll();
});
}  // namespace
