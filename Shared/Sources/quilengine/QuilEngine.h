// The engine's start-up, the same in every program: the transaction table,
// with the answer queue installed as its policy, and the ports are cleared
// first (clearing the ports empties the message-type table), then the
// receivers of SET, EVENT, ACK and GET frames register their message
// handlers, ACK hooks and GET responders with each other.
#pragma once

// broadcastOption is the port broadcast option (QUILPORT_SetBroadcast): null
// answers every frame on the port it came from.
void QUILENGINE_Init(const void* broadcastOption);
