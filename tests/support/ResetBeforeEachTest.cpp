#include "ResetBeforeEachTest.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

class ResetListener : public ::testing::EmptyTestEventListener {
 public:
  explicit ResetListener(std::function<void()> reset) : reset_(std::move(reset)) {}
  // Before the test's fixture is made, so its SetUp builds on the reset.
  void OnTestStart(const ::testing::TestInfo&) override { reset_(); }

 private:
  std::function<void()> reset_;
};

}  // namespace

bool resetBeforeEachTest(std::function<void()> reset) {
  // The listeners own what they are given.
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetListener(std::move(reset)));
  return true;
}
