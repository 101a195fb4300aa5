// strovel's libraries back to the state the program starts from, for the
// test binaries that run strovel's parts test after test in one process.
#pragma once

void resetStrovelLibraries();
