// spirel, the SPI bridge daemon between strovel's module link and the
// streaming modules.
#include "FatalReport.h"
#include "InheritedState.h"
#include "Spirel.h"

int main(int argc, char* argv[]) {
  InheritedState::claim();
  setProgramName(argv[0]);
  return spirelMain(argc, argv);
}
