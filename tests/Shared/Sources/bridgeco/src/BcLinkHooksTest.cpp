#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "BcIO.h"
#include "BcLinkFixture.h"
#include "BcLinkHooks.h"
#include "BcLinkRetry.h"
#include "BcReg.h"
#include "SocketManager.h"

namespace {

// A link whose operations are the test's: open hands out one end of a socket
// pair and keeps the other as the module's end; every call is recorded.
class InstalledLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BcReg::initCount() == 0) BcReg::init();
  }
  void TearDown() override {
    BCIO_InstallLinkHooks(before_);
    if (moduleEnd_ >= 0) close(moduleEnd_);
  }

  // Installs the operations; an empty entry keeps the default.
  void install(const BcLinkHooks& hooks) { BCIO_InstallLinkHooks(hooks); }
  int openPair(const std::string& host, int port) {
    opened_.push_back(host + ":" + std::to_string(port));
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return BcLinkHooks::kNoLink;
    if (moduleEnd_ >= 0) close(moduleEnd_);
    moduleEnd_ = ends[1];
    return ends[0];
  }
  // What reached the module's end.
  Bytes atModule() {
    Bytes bytes(BcIO::kReadSize);
    ssize_t count = read(moduleEnd_, bytes.data(), bytes.size());
    bytes.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return bytes;
  }
  void fromModule(const Bytes& bytes) {
    ASSERT_EQ(write(moduleEnd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Serves the link until the sink has the packets (or a second passes).
  void serve(size_t packets) {
    for (int pass = 0; pass < 20 && sink_.commands.size() < packets; ++pass) {
      manager_.Wait(50);
      manager_.Dispatch();
    }
  }

  BcLinkHooks before_ = BCIO_LinkHooks();
  std::vector<std::string> opened_;
  int moduleEnd_ = -1;
  RecordingSink sink_;
  CSocketManager manager_;
};

const Bytes kDeviceReady = {0x00, 17, 0x21, 0x00, 0xFF};

TEST_F(InstalledLinkTest, TheInstalledOperationsCarryThePacketsBothWays) {
  std::vector<Bytes> sent;
  size_t reads = 0;
  BcLinkHooks hooks;
  hooks.open = [this](const std::string& host, int port, bool) { return openPair(host, port); };
  hooks.send = [&sent](CSocket&, const uint8_t* bytes, size_t count) {
    sent.emplace_back(bytes, bytes + count);
    return true;
  };
  hooks.receive = [&reads](CSocket& link, uint8_t* bytes, size_t size) {
    ++reads;
    return BCIO_DefaultLinkHooks().receive(link, bytes, size);
  };
  install(hooks);

  BcIO* io = new BcIO(&sink_, "module-host", 4321);
  manager_.AddConnection(io);
  EXPECT_EQ(opened_, std::vector<std::string>{"module-host:4321"});

  // A packet goes out through send, stuffed, whole and with its end mark.
  EXPECT_EQ(io->sendShortWrite(BC_REG_DRC_CMD, 0xFF, 0x27), 7);
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x00, BC_REG_DRC_CMD, 0x27, 0x01, 0x27, 0x27, 0xFF}}));

  // The module's bytes come in through receive, to the owner.
  fromModule(kDeviceReady);
  serve(1);
  ASSERT_EQ(sink_.commands.size(), 1u);
  EXPECT_EQ(sink_.commands[0].getReg(), 17);
  EXPECT_GE(reads, 1u);

  // A send that does not go is reported as nothing sent.
  install({nullptr, [](CSocket&, const uint8_t*, size_t) { return false; }, nullptr});
  EXPECT_EQ(io->sendShortRead(17, 0, 0), BcIO::kSendFailed);
}

TEST_F(InstalledLinkTest, EmptyEntriesKeepTheDefaultAndTheTableBeforeComesBack) {
  BcLinkHooks hooks;
  hooks.open = [this](const std::string& host, int port, bool) { return openPair(host, port); };
  const BcLinkHooks previous = BCIO_InstallLinkHooks(hooks);
  BcIO* io = new BcIO(&sink_, "module-host", 4321);
  manager_.AddConnection(io);

  // The default send writes through to the descriptor open gave.
  ASSERT_EQ(io->sendShortRead(17, 0, 0), 5);
  EXPECT_EQ(atModule(), (Bytes{0x01, 17, 0x00, 0x00, 0xFF}));
  // And the default receive reads from it.
  fromModule(kDeviceReady);
  serve(1);
  EXPECT_EQ(sink_.commands.size(), 1u);

  // Installing hands back what was in force, so it can be put back: the
  // table handed back is the test's own.
  const BcLinkHooks mine = BCIO_InstallLinkHooks(previous);
  ASSERT_TRUE(mine.open);
  const int another = mine.open("other-host", 1, false);
  EXPECT_EQ(opened_, (std::vector<std::string>{"module-host:4321", "other-host:1"}));
  close(another);
}

// A lost link is tried again after 0.5 s, then twice as long after each
// refused try, never more than 10 s apart; a link that is back starts over.
TEST(BcLinkRetry, PausesDoubleFromHalfASecondToTenSecondsAndStartOverOnceBack) {
  BcLinkRetry retry;
  std::vector<unsigned> pauses;
  for (int attempt = 0; attempt < 7; ++attempt) pauses.push_back(retry.nextPause());
  EXPECT_EQ(pauses, (std::vector<unsigned>{50, 100, 200, 400, 800, 1000, 1000}));
  retry.reset();
  EXPECT_EQ(retry.nextPause(), 50u);
}

}  // namespace
