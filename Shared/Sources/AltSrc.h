// Shell commands: start one and let it run, or run one and collect what it
// prints on standard output. A command gets no other descriptor of the
// program than standard input, output and error, and none of its signal
// settings (see ShellChild).
#pragma once

#include <cstddef>
#include <string>

// Runs the command through the shell, detached, and returns at once: 0 when
// it was started, -1 when no process could be made. The shell runs in a
// session of its own and goes on after the program ends; when it cannot be
// run it says so on standard error. The command's own exit status is not
// seen. The shell is not a child of the caller, so nothing is left to reap.
int SpawnSystemCommand(const std::string& command);

// Runs the command through the shell, as a process group of its own that
// ends with the program, and waits for it; its standard input is the
// program's (/dev/null where the program has none).
// output receives all it printed (also when it failed). Returns 0 when it
// exited with status 0, -1 when it could not be run or exited otherwise;
// output is left untouched when it could not be run.
int ExecuteCommand(const std::string& command, std::string& output);

// As above, then copies the output into the caller's buffer of outputSize
// bytes when output is not null: at most outputSize - 1 bytes and a
// terminating NUL (an empty text when the command could not be run).
int ExecuteCommand(const char* command, char* output, size_t outputSize);
