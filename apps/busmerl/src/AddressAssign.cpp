/*
 * Assigns bus addresses by writing a four-byte request to the driver, waiting until it is writable
 * again and reading back its state. Both controller operations pass the stored controller id to
 * assign(), which checks the port, opens the device and leaves the exchange to
 * ADDRESSASSIGN_Transfer(). Device calls go through gDevice, so a table installed by
 * ADDRESSASSIGN_SetDevice() must stay alive while it is in use.
 */
#include "AddressAssign.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ControllerEvent.h"
#include "DevicePath.h"
#include "QuilResult.h"
#include "dbstrm.h"

namespace {
int posixOpen(const char* path) { return open(path, O_RDWR | O_CLOEXEC); }
long posixWrite(int fd, const void* data, unsigned long length) { return write(fd, data, length); }
long posixRead(int fd, void* buffer, unsigned long length) { return read(fd, buffer, length); }
void posixClose(int fd) { close(fd); }
int posixPollWritable(int fd, int milliseconds) {
  pollfd entry = {fd, POLLOUT, 0};
  int result = poll(&entry, 1, milliseconds);
  if (result < 0) return -1;
  // An event without POLLOUT, such as POLLERR alone, counts as 0, the same as a time-out.
  return (result > 0 && (entry.revents & POLLOUT)) ? 1 : 0;
}

const AddressAssignDevice* gDevice = &kAddressAssignPosixDevice;
uint8_t gControllerId = 0;
bool gPassRunning = false;

// The driver never wakes a poller, so the wait is two fixed time-outs: a
// telegram takes about 223 ms after the 25 ms start delay.
constexpr int kFirstWaitMs = 250;
// 25 + 223 = 248 ms fits the first wait; a slower telegram gets this one too, 350 ms in all.
constexpr int kSecondWaitMs = 100;

int assign(uint8_t value, uint8_t port) {
  // Checked before the open, so a port without a line never reaches the driver.
  if (ADDRESSASSIGN_LineOfPort(port) == 0) {
    cerror << "ADDRESSASSIGN: port " << int(port) << " has no status line" << std::endl;
    return 0;
  }
  std::string path = devicePath("/dev/addrel");
  int fd = gDevice->open(path.c_str());
  if (fd < 0) {
    cerror << "ADDRESSASSIGN: cannot open " << path << ": " << strerror(errno) << std::endl;
    return 0;
  }
  int result = ADDRESSASSIGN_Transfer(fd, value, port);
  gDevice->close(fd);
  if (!result)
    cerror << "ADDRESSASSIGN: transfer of " << int(value) << " on port " << int(port)
           << " failed" << std::endl;
  return result;
}
}  // namespace

const AddressAssignDevice kAddressAssignPosixDevice = {posixOpen, posixWrite, posixPollWritable,
                                                       posixRead, posixClose};

void ADDRESSASSIGN_SetDevice(const AddressAssignDevice* device) {
  gDevice = device ? device : &kAddressAssignPosixDevice;
}

uint8_t ADDRESSASSIGN_LineOfPort(uint8_t port) { return port == 0 ? 91 : 0; }

int ADDRESSASSIGN_Transfer(int fd, uint8_t value, uint8_t port) {
  const uint8_t request[4] = {ADDRESSASSIGN_LineOfPort(port), value, port, ADDRESSASSIGN_GAP};
  if (gDevice->write(fd, request, sizeof request) != static_cast<long>(sizeof request)) return 0;
  int idle = gDevice->pollWritable(fd, kFirstWaitMs);
  // Only a time-out earns the second wait; an error (-1) fails at once.
  if (idle == 0) idle = gDevice->pollWritable(fd, kSecondWaitMs);
  if (idle != 1) return 0;
  uint8_t status[2];  // {state, byte index}
  if (gDevice->read(fd, status, sizeof status) != static_cast<long>(sizeof status)) return 0;
  return status[0] == 0 ? 1 : 0;
}

int ADDRESSASSIGN_AssignAll(uint8_t value) { return assign(value, 0); }

int ADDRESSASSIGN_AssignPort(uint8_t value, uint8_t port) { return assign(value, port); }

uint8_t CONTROLLER_AddressAssignPass() {
  if (gPassRunning) return 0;
  gPassRunning = true;
  // The mark stays set while the event goes out, so a pass requested from inside that call returns
  // at once. A failed telegram sends no event and still returns 0.
  if (ADDRESSASSIGN_AssignAll(gControllerId)) CONTROLLER_SendEvent(EVENT_ADDR_ASSIGN_COMPLETED, 0, 0);
  gPassRunning = false;
  return 0;
}

uint8_t CONTROLLER_AssignPortAddress(uint8_t port) {
  // The transfer's 1 means success, whereas the result here is 0 for success.
  return ADDRESSASSIGN_AssignPort(gControllerId, port) ? QUIL_OK : QUIL_FAILED;
}

void CONTROLLER_SetControllerId(uint8_t id) { gControllerId = id; }
uint8_t CONTROLLER_GetControllerId() { return gControllerId; }
void CONTROLLER_ClearAddressAssignBusy() { gPassRunning = false; }
