// Opening and tuning the serial port that carries the Quil bus.
#pragma once

#include <termios.h>

#include <cstdint>

// Mode 1 selects the bus set-up of ttySerialInit (raw port, bus line
// discipline); 0 is a plain raw port. busmerl passes 1 before opening the port.
void TTYSERIAL_SetQuilMode(int mode);
int TTYSERIAL_GetQuilMode();

// Opens the port read-write, raw, non-blocking, at the given speed (one of
// B19200 .. B230400) and, in the bus mode, selects the bus line discipline.
// Returns the descriptor; a port that cannot be opened ends the process with
// exit status 1. Messages go to standard output.
int ttySerialInit(const char* sTty, speed_t baud, tcflag_t flowControl);

// Sets the line speed now (38400, 57600 and 115200; everything else is
// 19200) and discards pending output. Returns 0, or -1 when the port refused.
int TTYSERIAL_SetBaud(int fd, int baud);

// Request number of the bus discipline's timing setting: write, 'q', 7, int.
constexpr unsigned long TTYSERIAL_TIMING_REQUEST = 0x40047107UL;

// The timing value for a kind of device and a bus address {controller, zone,
// keypad}, or -1 when that kind makes no request.
int TTYSERIAL_TimingValue(int kind, const uint8_t address[3]);

// Hands a timing value to the bus line discipline. Returns the ioctl result.
int TTYSERIAL_RequestTiming(int fd, int value);

// True when the descriptor is a pseudo-terminal (master or slave side). Such
// a port stands in for the bus in tests and tools; the line discipline number
// the board uses for the bus means something else there (SLIP on a stock
// kernel), so it is never selected on one.
bool TTYSERIAL_IsPseudoTerminal(int fd);
