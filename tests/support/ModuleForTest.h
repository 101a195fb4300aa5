// The module a test of the module link runs on: the fake in the test's own
// process, or for the few cases a suite names the Python stand-in
// (sim/modulesim.py) over TCP, so that the stand-in and the link's TCP
// default stay covered end to end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModuleFake.h"
#include "ModuleSimProcess.h"

// The module for the test that runs now: the Python stand-in when the test
// ("Suite.Test") is one of those named, the fake otherwise. The default
// menu, or the menu file given.
inline std::unique_ptr<ModuleStandIn> moduleForCurrentTest(
    const std::vector<std::string>& onPythonStandIn, const std::string& menuFile = std::string()) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (const std::string& named : onPythonStandIn)
    if (named == name) return std::make_unique<ModuleSim>(menuFile);
  return std::make_unique<ModuleFake>(menuFile);
}
