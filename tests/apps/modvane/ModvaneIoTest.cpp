// The UART helpers of the boot-loader upload.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "ModvaneIo.h"

namespace {

// A line that holds more than one look may take leaves the rest for the
// next look, so a line that never stops sending cannot hold the sender.
TEST(ModvaneIo, ReadPendingTakesAtMostItsLimit) {
  int line[2];
  ASSERT_EQ(pipe2(line, O_NONBLOCK), 0);
  const std::vector<uint8_t> sent(1000, 0x55);
  ASSERT_EQ(write(line[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  EXPECT_EQ(readPending(line[0], 300).size(), 300u);
  EXPECT_EQ(readPending(line[0], 4096).size(), 700u);
  EXPECT_TRUE(readPending(line[0], 4096).empty());
  close(line[0]);
  close(line[1]);
}

}  // namespace
