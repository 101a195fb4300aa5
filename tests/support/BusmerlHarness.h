// Runs the busmerl program as a whole on stand-ins: the serial bus is a
// pseudo-terminal reachable as /dev/ttyS1 under a temporary DEVICE_ROOT,
// strovel's Quil port is a listener on 127.0.0.1:9650, the GPIO lines are
// files of that tree and /dev/addrel is a pseudo-terminal answered by a
// thread that reports every telegram as completed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceRoot.h"
#include "StandInProcess.h"
#include "WireTestKit.h"

// Collects frames from a descriptor: 0xF0 through 0xF7.
class FrameReader {
 public:
  explicit FrameReader(int fd = -1) : fd_(fd) {}
  void setFd(int fd) { fd_ = fd; }
  // The next frame within the time, empty on time-out or end of stream.
  Bytes next(int timeoutMs);
  // The next frame of that type (others are skipped).
  Bytes nextOfType(uint8_t type, int timeoutMs);

 private:
  int fd_;
  Bytes pending_;
};

class BusmerlHarness {
 public:
  BusmerlHarness();
  ~BusmerlHarness();

  static std::string programPath();
  static bool programBuilt();

  // Starts busmerl with the options and waits until it is connected and its
  // bus port is open. False when that did not happen within a few seconds.
  bool start(const std::vector<std::string>& options);
  // Kills the program if it still runs and waits for it.
  void stop();
  // Waits for the program to end: true when it did within the time.
  bool waitForExit(int timeoutMs);
  int exitSignal() const { return exitSignal_; }
  pid_t pid() const { return program_.pid(); }
  // Sends sig to the running program; false when none runs.
  bool signal(int sig) { return program_.signal(sig); }

  std::string out() const { return program_.out(); }
  // Waits until the text shows on standard output.
  bool outShows(const std::string& text, int timeoutMs) const {
    return program_.outShows(text, timeoutMs);
  }
  std::string err() const { return program_.err(); }

  DeviceRoot& root() { return root_; }
  int busFd() const { return busMaster_; }
  int linkFd() const { return link_; }
  void closeLink();
  FrameReader& bus() { return busReader_; }
  FrameReader& link() { return linkReader_; }
  void writeBus(const Bytes& bytes);
  void writeLink(const Bytes& bytes);
  // Telegram requests the address-assignment stand-in received.
  std::vector<Bytes> telegrams();

 private:
  void serveAddrel();

  DeviceRoot root_;
  int busMaster_ = -1, busSlave_ = -1;
  int addrelMaster_ = -1, addrelSlave_ = -1;
  int listener_ = -1, link_ = -1;
  ProgramProcess program_;
  int exitSignal_ = 0;
  FrameReader busReader_, linkReader_;
  std::thread addrel_;
  std::atomic<bool> stopping_{false};
  std::mutex telegramsMutex_;
  std::vector<Bytes> telegrams_;
};
