// Bus address assignment through the address-assignment driver: one telegram
// {0xA5, value, 0xA5, 0x5A, port, 0x5A} on the status line of a port.
#pragma once

#include <cstdint>

// The driver's device operations, POSIX by default; tests install a fake.
struct AddressAssignDevice {
  int (*open)(const char* path);  // descriptor or -1
  long (*write)(int fd, const void* data, unsigned long length);
  // 1 when the driver reports writable (idle) within the time, 0 on time-out,
  // -1 on error.
  int (*pollWritable)(int fd, int milliseconds);
  long (*read)(int fd, void* buffer, unsigned long length);
  void (*close)(int fd);
};
extern const AddressAssignDevice kAddressAssignPosixDevice;
void ADDRESSASSIGN_SetDevice(const AddressAssignDevice* device);  // null: POSIX

// Inter-byte gap of a telegram, in units of 10 microseconds.
constexpr uint8_t ADDRESSASSIGN_GAP = 35;

// Status line of a port; 0 when the port has none.
uint8_t ADDRESSASSIGN_LineOfPort(uint8_t port);

// One telegram: 1 when the driver took it and reported its end with state 0,
// else 0.
int ADDRESSASSIGN_Transfer(int fd, uint8_t value, uint8_t port);
// Opens the driver, runs one transfer on port 0 (AssignAll) or on the given
// port, closes. 1 on success; 0 when the device cannot be opened, the port
// has no status line or the transfer fails (each logged on cerror).
int ADDRESSASSIGN_AssignAll(uint8_t value);
int ADDRESSASSIGN_AssignPort(uint8_t value, uint8_t port);

// Runs one assignment pass on port 0 with the own controller id and reports
// its completion to strovel (event 339) once the telegram really completed.
// A request while a pass runs returns at once. Always 0.
uint8_t CONTROLLER_AddressAssignPass();
// Assignment of one port with the own controller id: 0, or 255 when it failed.
uint8_t CONTROLLER_AssignPortAddress(uint8_t port);

// The own controller id used by the two controller operations.
void CONTROLLER_SetControllerId(uint8_t id);
uint8_t CONTROLLER_GetControllerId();
// Clears the running mark (installed with the controller hooks).
void CONTROLLER_ClearAddressAssignBusy();
