#include "AltSrc.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs in the detached process: only the shell and plain system calls here.
[[noreturn]] void runDetached(const char* command) {
  if (system(command) == -1) {
    static const char kFailed[] = "==== SpawnSystemCommand: failed to spawn command ====\n";
    ssize_t written = write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
    (void)written;
  }
  _exit(0);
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
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  output.clear();
  // fread rather than fgets, so that a NUL byte in the output loses nothing.
  char buffer[1024];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  return pclose(pipe) == 0 ? 0 : -1;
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
