#include "ShellChild.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

#include "InheritedState.h"

extern char** environ;

namespace {

// A child that could not become the shell exits with this status.
constexpr int kNotStarted = 127;
// A command gets the program's standard input, output and error and nothing
// else: none of its sockets, pipes or files, whoever opened them and however.
// A command left running keeps what it holds: a listening port held so stops
// the program from starting again.
constexpr int kFirstDescriptorNotPassed = STDERR_FILENO + 1;

// What the shell of a child that ends with the program runs: the command as
// a background job it waits for. A shell runs a trap only once its
// foreground command has ended, but wait gives way to one at once; so the
// TERM that tells of the program's death ends the whole group at once,
// however long the command would still take.
std::string groupScript(const std::string& command) {
  return "trap 'kill -KILL 0' TERM\n{\n" + command + "\n} &\nwait $!\n";
}

// The size of the kernel's signal set: NSIG - 1 signals in whole longs.
constexpr size_t kBitsPerLong = 8 * sizeof(unsigned long);
constexpr size_t kKernelSignalSetSize =
    sizeof(unsigned long) * ((NSIG - 1 + kBitsPerLong - 1) / kBitsPerLong);
// Room for the kernel's sigaction on every architecture.
constexpr size_t kKernelSigactionRoom = 64;

// The C library keeps two signals below SIGRTMIN for its threads and
// refuses to change them, yet an ignored one is kept across exec like any
// other (make starts its commands so). The kernel is asked itself: a
// sigaction of zeros is the default action, no flags and nothing masked,
// whatever the architecture's layout of it.
void resetByKernel(int signalNumber) {
  static_assert(SIG_DFL == nullptr, "the default action is a null handler");
  const unsigned char byDefault[kKernelSigactionRoom] = {};
  syscall(SYS_rt_sigaction, signalNumber, byDefault, nullptr, kKernelSignalSetSize);
}

// Everything a child must not take over from the program or from whoever
// started it: nothing blocked and nothing ignored (an ignored TERM could not
// be trapped; an ignored PIPE would make a pipeline's writer complain of a
// broken pipe instead of ending quietly).
void resetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (signalNumber == SIGKILL || signalNumber == SIGSTOP) continue;
    if (sigaction(signalNumber, &byDefault, nullptr) == -1) resetByKernel(signalNumber);
  }
}

// The forked child of a multi-threaded program, up to the shell: system
// calls only, nothing that allocates or locks.
[[noreturn]] void becomeShell(ShellChild::Policy policy, pid_t program, int output,
                              const char* script, const char* failureLine) {
  resetSignals();
  if (policy == ShellChild::Policy::kDetached) {
    setsid();
  } else {
    setpgid(0, 0);
    // The program's end reaches the shell as TERM. The kernel sends it when
    // the thread that forked ends, which is the program's loop thread.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != program) _exit(kNotStarted);  // it ended before the line above
  }
  if (output == STDOUT_FILENO) {
    fcntl(output, F_SETFD, 0);
  } else if (dup2(output, STDOUT_FILENO) == -1) {
    _exit(kNotStarted);
  }
  // Input and error too, whatever the program holds under their numbers: a
  // shell started without them would hand them to the pipes it makes.
  InheritedState::openStandardDescriptors();
  closefrom(kFirstDescriptorNotPassed);
  const char* const argv[] = {"sh", "-c", script, nullptr};
  execve("/bin/sh", const_cast<char* const*>(argv), environ);
  if (failureLine != nullptr) {
    ssize_t written = write(STDERR_FILENO, failureLine, strlen(failureLine));
    (void)written;
  }
  _exit(kNotStarted);
}

// Two forks: the process between exits as soon as it has made the shell and
// is collected here, so the shell is adopted by init, which collects it.
// Callers never wait for a detached command, and this way no finished one
// stays behind as a zombie of the program, whichever program it is.
pid_t startDetached(const char* command, int output, const char* failureLine) {
  const pid_t between = fork();
  if (between == -1) return -1;
  if (between == 0) {
    // Still a copy of the program: async-signal-safe calls only.
    const pid_t shell = _Fork();
    if (shell == 0) becomeShell(ShellChild::Policy::kDetached, 0, output, command, failureLine);
    _exit(shell == -1 ? kNotStarted : EXIT_SUCCESS);
  }
  int status = 0;
  while (waitpid(between, &status, 0) == -1) {
    // ECHILD: someone else collected it (or children are ignored); it ran.
    if (errno != EINTR) return ShellChild::kNotTheCallers;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS ? ShellChild::kNotTheCallers : -1;
}

pid_t startEndingWithProgram(const std::string& command, int output, const char* failureLine) {
  const std::string script = groupScript(command);
  const pid_t program = getpid();
  const pid_t child = fork();
  if (child == -1) return -1;
  if (child == 0) {
    becomeShell(ShellChild::Policy::kEndsWithProgram, program, output, script.c_str(), failureLine);
  }
  // Both sides make the group, so it is there whichever runs first.
  setpgid(child, child);
  return child;
}

}  // namespace

pid_t ShellChild::start(const std::string& command, Policy policy, int output,
                        const char* failureLine) {
  if (policy == Policy::kDetached) return startDetached(command.c_str(), output, failureLine);
  return startEndingWithProgram(command, output, failureLine);
}

void ShellChild::end(pid_t child) { kill(-child, SIGKILL); }

bool ShellChild::collect(pid_t child) {
  // Waited for without being collected: until the leader is collected the
  // group's number cannot name another group, so its leftovers can be ended
  // safely.
  siginfo_t info;
  int waited;
  while ((waited = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT)) == -1 &&
         errno == EINTR) {
  }
  if (waited == -1) return false;
  end(child);
  int status = 0;
  while (waitpid(child, &status, 0) == -1) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS;
}
