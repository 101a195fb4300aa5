// Sends a text to the bus as a debug display message: a SET of path 1.1 on
// device 126:0:0, made through a remote variable that exists for the call
// only.
#pragma once

#include <string>

// At most the first 36 characters of text reach the bus.
void SendQuilDebugMessage(const std::string& text);
