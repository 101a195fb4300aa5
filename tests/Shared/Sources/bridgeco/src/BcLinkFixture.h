// A BcIO connected to a listener of the test on 127.0.0.1: the test writes
// the module's bytes on the peer end and reads what the link sends. Or a
// module proxy built with its links, whose module link the test reads the
// same way.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "BcIO.h"
#include "BcModule.h"
#include "BcTestSupport.h"
#include "ModuleBridges.h"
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

// The module bridge's end of a link under test (peer_, which a fixture
// below sets), and what the link logs on "cbcio" and "cbctx".
class BcBridgeEndTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the link wrote, waiting for at least count bytes.
  Bytes readSent(size_t count);
  std::string log() const { return log_.str(); }
  int countInLog(const std::string& text) const;

  int peer_ = -1;
  std::ostringstream log_;
};

class BcLinkTest : public BcBridgeEndTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the bytes as the module would and lets the link read until it
  // has taken everything.
  void feed(const Bytes& bytes);
  // Serves the link through the select loop until nothing is readable.
  void pump(int firstWaitMs = 50);

  RecordingSink sink_;
  CSocketManager manager_;
  BcIO* io_ = nullptr;  // owned by manager_
  int listener_ = -1;
  int port_ = 0;
};

// A module proxy built with its links, as the program builds it: the test
// is both bridges, and reads what the proxy sends to the module on peer_.
class BcModuleOnLinkTest : public BcBridgeEndTest {
 protected:
  void SetUp() override;

  ModuleBridges bridges_;
  BcModule module_{bridges_.manager(), ModuleBridges::kHost, bridges_.modulePort(),
                   bridges_.acpPort()};
};
