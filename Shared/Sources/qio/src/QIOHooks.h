// What the text command server asks of the program that runs it, installed
// at start-up.
#pragma once

#include <cstdint>

#include "QuilAddress.h"

struct QioHooks {
  // Delivers a bus event that a text client injects as if device had sent
  // it: device becomes the bus engine's current message source (until the
  // engine accepts the next frame) and the event record {id, data1, data2}
  // goes to the program's local event entry. 0 when a machine took the
  // event. Null: no machine takes events.
  int (*localEvent)(const QuilAddress& device, uint16_t id, uint16_t data1, uint16_t data2);
  // Ends the program on a client's X: the program stops serving after the
  // current pass and tears itself down. Null: the process exits with status
  // 0 at once.
  void (*quit)();
};

// Installs the program's hooks (copied), returning those installed before.
QioHooks QIO_InstallHooks(const QioHooks& hooks);

// The installed localEvent hook; 1 (nobody took it) when none is installed.
int QIO_LocalEvent(const QuilAddress& device, uint16_t id, uint16_t data1, uint16_t data2);

// Runs the installed quit hook, or exits with status 0 when there is none.
void QIO_Quit();
