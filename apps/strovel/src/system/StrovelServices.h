// The tables through which the shared variable classes and the tree schema
// reach strovel's Streamer and module link. The program installs them once,
// before it builds the tree; the Streamer itself comes later (the system
// machine makes it), so every entry looks the Streamer up when it is used.
#pragma once

#include "BcQVRemote.h"
#include "StreamerTree.h"

// The module-backed variables' requests: the Streamer's request wrappers, and
// the module link's device-id request. A request made while there is no
// Streamer (or no module link) is dropped with one line on "cstreamer".
const BcQVRemoteRequests& STROVEL_TreeRequests();
// The makers of the build number and the AirPlay password. A password written
// while there is no Streamer is not sent to the module (one log line); the
// variable still shows only the mask.
const StreamerTreeVariables& STROVEL_TreeVariables();

// Installs both; called by main before STREAMER_BuildTree.
void STROVEL_InstallTreeServices();
