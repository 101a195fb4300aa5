// strovel's bus engine at start-up: the engine's modules, strovel's own
// address {0, 125, source number}, its receive filter, and the Quil port's
// two streams as engine ports 0 and 1.
#pragma once

#include <cstdint>

#include "QuilAddress.h"

constexpr uint8_t STROVEL_QUIL_ZONE = 125;

// Installs strovel's hooks into the shared code that calls them: the tree's
// handler installation (before the tree is initialised), and the packet
// dumps' test of a bus write to a secret of the tree. The engine's error
// codes keep the default hook, which drops them.
void STROVEL_InstallHooks();

// Initialises the engine for strovel with the given source number. Received
// events are not routed into objects: they go to the event hook only
// (QUILEVENT_SetHook), whatever their path. The send
// function of a port comes with each client of the Quil port. No sender
// waits for a transaction slot (QUILXACT_NEVER_WAIT): one keypad that never
// acknowledges holds up nobody else, and answers to it wait in the engine's
// answer queue. The poll functions, which read the streams from inside a
// waiting send, and the main loop's QUILPORT_DispatchHeld, which serves what
// such a wait held back, therefore find nothing to do.
void STROVEL_InitQuilEngine(uint8_t sourceNumber);

// Creates the program's one bus I/O of remote variables (QVIo_get) once
// the engine is set up: requests to a device the engine is busy with wait in
// the transmit queue, and GET requests from the first stream register their
// variables, whose later changes are pushed to the bus. Once per process.
void STROVEL_InitBusIo();

// strovel takes frames for its zone and source number under any controller.
uint8_t STROVEL_AcceptAddress(const QuilAddress* target, uint8_t msgType);
