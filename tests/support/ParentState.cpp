/*
 * Sets up process conditions that survive exec, using plain system calls on the calling process,
 * and gives each one the text that streams print.
 */
#include "ParentState.h"

#include <signal.h>
#include <unistd.h>

const char* parentStateName(ParentState state) {
  switch (state) {
    case ParentState::kStandardDescriptorsClosed: return "StandardDescriptorsClosed";
    case ParentState::kTermIgnored: return "TermIgnored";
    case ParentState::kEverySignalBlocked: return "EverySignalBlocked";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

std::ostream& operator<<(std::ostream& out, ParentState state) {
  return out << parentStateName(state);
}

void enterParentState(ParentState state) {
  switch (state) {
    case ParentState::kStandardDescriptorsClosed:
      for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) close(descriptor);
      break;
    case ParentState::kTermIgnored: signal(SIGTERM, SIG_IGN); break;
    case ParentState::kEverySignalBlocked: {
      sigset_t every;
      sigfillset(&every);
      // SIGKILL and SIGSTOP still get through: the kernel leaves them out of the mask.
      sigprocmask(SIG_BLOCK, &every, nullptr);
      break;
    }
  }
}
