// The states a parent can leave a program in, as some init systems and
// parents start programs: each survives exec, and a program must make its
// process state its own whichever it starts in.
#pragma once

#include <ostream>

enum class ParentState {
  kStandardDescriptorsClosed,  // standard input, output and error
  kTermIgnored,
  kEverySignalBlocked,
};

// Every state, for a table of cases.
constexpr ParentState kParentStates[] = {ParentState::kStandardDescriptorsClosed,
                                         ParentState::kTermIgnored,
                                         ParentState::kEverySignalBlocked};

// "StandardDescriptorsClosed", "TermIgnored", "EverySignalBlocked": a
// test's name may take it.
const char* parentStateName(ParentState state);
std::ostream& operator<<(std::ostream& out, ParentState state);

// Puts the calling process in the state: a child about to run the program
// calls it last. Nothing it writes afterwards is seen once the standard
// descriptors are closed.
void enterParentState(ParentState state);
