/*
 * Forks, lets the child run the function with its output and error descriptors pointed at
 * temporary files, waits for its end and reads the files back.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

std::string makeTempFile() {
  char name[] = "/tmp/childXXXXXX";
  int fd = mkstemp(name);
  close(fd);
  return name;
}
}  // namespace

ChildResult runInChild(const std::function<void()>& body) {
  // Files rather than pipes: a child that writes a lot cannot block on them.
  std::string outName = makeTempFile();
  std::string errName = makeTempFile();
  // Text still buffered at the fork would exist in both processes, and the child's own flush would
  // put it into the captured output.
  fflush(stdout);
  fflush(stderr);
  std::cout.flush();
  std::cerr.flush();
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outName.c_str(), O_WRONLY | O_TRUNC);
    int err = open(errName.c_str(), O_WRONLY | O_TRUNC);
    dup2(out, 1);
    dup2(err, 2);
    body();
    fflush(stdout);
    std::cout.flush();
    // _exit skips the exit handlers and buffer flushes the child inherited from the test, so
    // standard output is flushed by hand just before.
    _exit(0);
  }
  ChildResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.exitStatus = result.exited ? WEXITSTATUS(status) : 0;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  int out = open(outName.c_str(), O_RDONLY);
  int err = open(errName.c_str(), O_RDONLY);
  result.out = readAll(out);
  result.err = readAll(err);
  close(out);
  close(err);
  unlink(outName.c_str());
  unlink(errName.c_str());
  return result;
}
