#include "AltSrc.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A command gets the program's standard input, output and error and nothing
// else: none of its sockets, pipes or files, whoever opened them and however.
// A command left running keeps what it holds: a listening port held so stops
// the program from starting again.
constexpr int kFirstDescriptorNotPassed = STDERR_FILENO + 1;

// Runs in the detached process: only the shell and plain system calls here.
// The command is meant to outlive the program (an update it starts must go
// on while the program restarts), so it leaves the program's session: a
// signal to the program's process group or terminal does not reach it.
[[noreturn]] void runDetached(const char* command) {
  closefrom(kFirstDescriptorNotPassed);
  setsid();
  if (system(command) == -1) {
    static const char kFailed[] = "==== SpawnSystemCommand: failed to spawn command ====\n";
    ssize_t written = write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
    (void)written;
  }
  _exit(0);
}

// The command's process, its standard output on outputFd; -1 when none
// could be started.
pid_t startWithOutputTo(const std::string& command, int outputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, kFirstDescriptorNotPassed);
  const char* const arguments[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t child = -1;
  const int error =
      posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(arguments), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? child : -1;
}

}  // namespace

int SpawnSystemCommand(const std::string& command) {
  // Two forks: the intermediate child exits at once and is reaped here, so
  // the process that runs the command is adopted by init, which collects it.
  // Callers never wait for their commands, and this way no finished command
  // stays behind as a zombie of the program.
  pid_t child = fork();
  if (child == -1) return -1;
  if (child == 0) {
    pid_t detached = fork();
    if (detached == 0) runDetached(command.c_str());
    _exit(detached == -1 ? 1 : 0);
  }

  int status = 0;
  while (waitpid(child, &status, 0) == -1) {
    // ECHILD: someone else collected it (or children are ignored); it ran.
    if (errno != EINTR) return 0;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int ExecuteCommand(const std::string& command, std::string& output) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  const pid_t child = startWithOutputTo(command, ends[1]);
  close(ends[1]);
  if (child == -1) {
    close(ends[0]);
    return -1;
  }
  output.clear();
  char buffer[1024];
  ssize_t count;
  while ((count = read(ends[0], buffer, sizeof buffer)) != 0) {
    if (count > 0) {
      output.append(buffer, static_cast<size_t>(count));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) == -1) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int ExecuteCommand(const char* command, char* output, size_t outputSize) {
  std::string text;
  const int result = command != nullptr ? ExecuteCommand(std::string(command), text) : -1;
  if (output != nullptr && outputSize > 0) {
    const size_t length = std::min(text.size(), outputSize - 1);
    memcpy(output, text.data(), length);
    output[length] = '\0';
  }
  return result;
}
