// A test binary runs its tests in one process, in any order (shuffled,
// repeated), and the libraries keep process-wide state: registries, the tree,
// the bus engine, timers. Each binary whose tests touch such state names the
// libraries' resets once, and they run before every one of its tests, so a
// test starts from the state a program starts from, whatever ran before it:
//
//   const bool kResets = resetBeforeEachTest([] { QVTree_Reset(); });
#pragma once

#include <functional>

// Adds the reset to those run before each test; returns true, for a
// namespace-scope constant that adds it before main.
bool resetBeforeEachTest(std::function<void()> reset);
