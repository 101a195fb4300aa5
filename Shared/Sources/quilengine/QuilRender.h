// RENDER messages: a numeric display value for the next target. No program
// receives them; the body decoder is in QuilMessage.h.
#pragma once

#include <cstdint>

#include "QuilObject.h"

// Sends {value, argument, render type} to the next target, acknowledged by
// the address rules. 0 sent, 1 no slot (error 31), 255 not sent.
uint8_t QUILRENDER_Send(uint16_t argument, uint16_t value, uint8_t renderType, uint8_t port);
// Renders an object on every port: a text object (flag 0x20) goes out as a
// display text of that kind and argument; a number of at most two bytes as
// a RENDER of its value and render type; anything larger sends nothing (0).
int QUILRENDER_SendObject(QuilHandler* cursor, uint8_t kind, uint16_t argument);
