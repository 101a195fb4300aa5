// authrel, the authentication bridge daemon.
#include "Authrel.h"

int main(int argc, char* argv[]) { authrelMain(argc, argv); }
