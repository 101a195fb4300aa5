// What a module sends into modvane's updates. The first byte picks the
// path: even, the application update's Device Status check, address wait
// and download and write polls on the SPI side; odd, the XMODEM upload of a
// 300-byte image on the UART side. The rest is the module's bytes, queued
// on a socket pair before the run (few enough that they fit). Waits are
// scaled to nothing, and every wait is bounded, so each run ends; its result
// must be 0 or a report code.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ModvaneDD.h"
#include "ModvaneReport.h"

namespace {
constexpr size_t kMaxInput = 4096;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

std::string gImagePath;

ModvaneDD& updater() {
  static ModvaneDD instance(0, "http://10.0.0.1:80/bcImage/app.bcd", "app.bcd", "bsl.bcd");
  return instance;
}

void drain(int fd) {
  uint8_t buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("MODVANE_TIME_SCALE", "0", 1);
  // The updater's progress lines are of no use here.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  char name[] = "/tmp/modvane-fuzz-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  gImagePath = name;
  std::ofstream image(gImagePath, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < 300; ++i) image.put(static_cast<char>(i));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  int spi[2], uart[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, spi) != 0) return 0;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, uart) != 0) {
    close(spi[0]);
    close(spi[1]);
    return 0;
  }
  for (int fd : {spi[0], spi[1], uart[0], uart[1]}) fcntl(fd, F_SETFL, O_NONBLOCK);
  const bool bsl = data[0] & 1;
  const int module = bsl ? uart[1] : spi[1];
  require(write(module, data + 1, size - 1) == static_cast<ssize_t>(size - 1));

  ModvaneDD& dd = updater();
  dd.usePorts(0, spi[0], uart[0]);
  std::string errorText;
  int result;
  if (bsl) {
    result = dd.xmodemSend(gImagePath, errorText);
  } else {
    result = dd.setBslMode(errorText);
    if (result == 0) result = dd.downloadAndFlash(0, errorText);
  }
  require(result >= 0 && result < MODVANE_REPORT_CODE_MAX);
  require((result == 0) == errorText.empty());

  drain(spi[1]);
  drain(uart[1]);
  for (int fd : {spi[0], spi[1], uart[0], uart[1]}) close(fd);
  dd.usePorts(0, -1, -1);
  return 0;
}
