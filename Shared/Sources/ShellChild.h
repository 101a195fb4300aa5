// The one way the program makes a child: /bin/sh running a command line.
// The child is the shell from its start (between the fork and the shell only
// system calls run, nothing of the program), with every signal at its
// default, nothing blocked and only standard input, output and error open,
// whatever the program ignores, blocks or holds. How it lives on beside the
// program is its policy.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>

class ShellChild {
 public:
  enum class Policy {
    // The leader of a process group of its own in the program's session.
    // However the program ends (SIGKILL included), the group ends with it:
    // its shell is told of the program's death and kills the group. The
    // caller ends it and collects it.
    kEndsWithProgram,
    // A session of its own, which a signal to the program's group or
    // terminal does not reach, and no tie to the program: it goes on after
    // the program ends, and no one bounds its time. It is nobody's child to
    // collect: the process between the program and the shell exits at once,
    // so init adopts the shell.
    kDetached,
  };

  // What start returns for a detached child, which the caller does not see.
  static constexpr pid_t kNotTheCallers = 0;
  // The output a child gets when it is given none: the program's own.
  static constexpr int kProgramOutput = STDOUT_FILENO;

  // Starts the command line. Its standard output goes to output (a
  // descriptor the call neither keeps nor closes). When the shell cannot be
  // run, the child writes failureLine (when not null) on standard error and
  // exits with status 127. Returns the child's id for kEndsWithProgram,
  // kNotTheCallers for kDetached, -1 when no process could be made.
  static pid_t start(const std::string& command, Policy policy, int output = kProgramOutput,
                     const char* failureLine = nullptr);

  // Ends every process of a kEndsWithProgram child at once, without
  // waiting. It may have exited already (not yet collected).
  static void end(pid_t child);

  // Waits until a kEndsWithProgram child has exited, ends whatever it left
  // behind in its group and collects it. True when it exited with status 0.
  // With SIGCHLD ignored the kernel collects children itself and this finds
  // none: a program keeps it at its default (InheritedState::claim).
  static bool collect(pid_t child);
};
