// A small branch of the program's tree for the bus tests, and strovel's
// descriptors under 6, with the engine routed to the tree.
//   2        QVBranch "test"
//   2.0      integer 7, 1 byte, 0..10
//   2.1      integer 3, read-only
//   2.2      directory
//   2.2.0    string "hello"
//   2.3      integer whose checkGet is counted
//   6        ExtInterface and strovel's descriptors
#pragma once

#include <gtest/gtest.h>

#include "QVPath.h"

struct TreeFixture : ::testing::Test {
  void SetUp() override;
  void TearDown() override;
  static int checkGets;
  // Adds directories so that the path's parent exists (levels from `from`).
  static void addBranches(const char* path);
};
