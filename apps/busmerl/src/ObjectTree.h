// busmerl's own bus objects, answered under its address {controllerId, 0, 116}.
#pragma once

#include "QuilObject.h"

// The root directory of the tree (the engine's root once installed).
const QuilObject* CONTROLLER_ObjectTreeRoot();
// Installs the root and the project's object-event handler, the objects'
// values at their start (the cached zone columns at the audio hardware's).
void CONTROLLER_InstallObjectTree();
// The project's object-event handler: consumes every event no object took.
uint8_t CONTROLLER_ObjectEvent(QuilHandler* cursor, const QuilEvent* event);
