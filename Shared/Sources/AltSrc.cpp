/*
 * Runs shell commands through ShellChild under one of two policies. The detached form learns only
 * whether the start worked; the collecting form reads a pipe to its end, then reaps the child, and
 * the buffer version wraps it.
 */
#include "AltSrc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ShellChild.h"

int SpawnSystemCommand(const std::string& command) {
  static const char kFailed[] = "==== SpawnSystemCommand: failed to spawn command ====\n";
  // The command is meant to outlive the program: an update it starts must go
  // on while the program restarts.
  const pid_t started = ShellChild::start(command, ShellChild::Policy::kDetached,
                                          ShellChild::kProgramOutput, kFailed);
  return started == ShellChild::kNotTheCallers ? 0 : -1;
}

int ExecuteCommand(const std::string& command, std::string& output) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  const pid_t child = ShellChild::start(command, ShellChild::Policy::kEndsWithProgram, ends[1]);
  // While this copy of the write end is open, read never reports end of file and the loop below
  // would hang.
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
  // Reaped only after the pipe is drained: a child blocked on a full pipe would never exit.
  return ShellChild::collect(child) ? 0 : -1;
}

int ExecuteCommand(const char* command, char* output, size_t outputSize) {
  std::string text;
  const int result = command != nullptr ? ExecuteCommand(std::string(command), text) : -1;
  if (output != nullptr && outputSize > 0) {
    // With outputSize 8, ten characters are cut to seven plus the NUL.
    const size_t length = std::min(text.size(), outputSize - 1);
    memcpy(output, text.data(), length);
    output[length] = '\0';
  }
  return result;
}
