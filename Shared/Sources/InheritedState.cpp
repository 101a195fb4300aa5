#include "InheritedState.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kStandardDescriptors[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
constexpr char kNullDevice[] = "/dev/null";
// The signals a program relies on being at their default (see claim).
constexpr int kSignalsAtDefault[] = {SIGTERM, SIGCHLD};

// Open and kept across exec.
bool passedOn(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFD);
  return flags != -1 && (flags & FD_CLOEXEC) == 0;
}

}  // namespace

void InheritedState::openStandardDescriptors() {
  for (int descriptor : kStandardDescriptors) {
    if (passedOn(descriptor)) continue;
    // Close-on-exec until it stands at its number: a command another
    // thread starts meanwhile keeps no stray copy. Where the descriptor is
    // closed and those below it open, /dev/null takes its number at once;
    // elsewhere the copy dup2 makes is passed on.
    const int opened = open(kNullDevice, O_RDWR | O_CLOEXEC);
    if (opened == -1) return;
    if (opened == descriptor) {
      fcntl(descriptor, F_SETFD, 0);
    } else {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}

void InheritedState::claim() {
  openStandardDescriptors();
  // The dispositions first, then the mask: a signal that waits is taken
  // under the program's own disposition. A stop request that came while the
  // parent held it blocked and ignored then ends the program here, as one
  // that came a moment later would; the other way round the inherited
  // disposition would still stand when the mask let it in, and the request
  // would be lost.
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  for (int signalNumber : kSignalsAtDefault) sigaction(signalNumber, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}
