// A BcIO connected to a listener of the test on 127.0.0.1: the test writes
// the module's bytes on the peer end and reads what the link sends.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "BcIO.h"
#include "BcTestSupport.h"
#include "SocketManager.h"

// Records every packet the link delivers.
class RecordingSink : public BcCommandSink {
 public:
  void processCommand(const BcCmd& cmd) override { commands.push_back(cmd); }
  std::vector<BcCmd> commands;
};

// Collects what is written on standard error (both the C and C++ streams).
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  // Everything written so far; restores standard error on the first call.
  std::string text();

 private:
  int saved_ = -1;
  FILE* file_ = nullptr;
  std::string text_;
};

class BcLinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the bytes as the module would and lets the link read until it
  // has taken everything.
  void feed(const Bytes& bytes);
  // What the link wrote, waiting for at least count bytes.
  Bytes readSent(size_t count);
  // Serves the link through the select loop until nothing is readable.
  void pump(int firstWaitMs = 50);
  std::string log() const { return log_.str(); }
  int countInLog(const std::string& text) const;

  RecordingSink sink_;
  CSocketManager manager_;
  BcIO* io_ = nullptr;  // owned by manager_
  int listener_ = -1;
  int peer_ = -1;
  int port_ = 0;
  std::ostringstream log_;
};
