/*
 * Hands the command line to modvaneMain and returns its result.
 */
#include "Modvane.h"

int main(int argc, char** argv) { return modvaneMain(argc, argv); }
