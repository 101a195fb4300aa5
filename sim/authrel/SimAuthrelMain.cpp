// authrel on the simulated coprocessor, for `make run` and the program
// tests: the chip is configured from the environment (ACPSIM_...).
#include "AcpBus.h"
#include "Authrel.h"
#include "SimAcpChip.h"

int main(int argc, char* argv[]) {
  ACPBUS_Install(SIMACP_Bus);
  authrelMain(argc, argv);
}
