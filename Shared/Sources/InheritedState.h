// What a program takes over from whoever started it and must not keep as it
// came. A parent may start it with standard input, output or error closed
// (some init systems do), with signals ignored or blocked (an ignored or
// blocked signal survives exec): descriptors the program opens would then
// take the standard numbers, and a stop signal would never end it.
#pragma once

namespace InheritedState {

// Makes the process state the program's own; the first thing a program's
// start does, before it opens anything or starts a thread:
// - standard input, output and error open, onto /dev/null where they were
//   closed;
// - no signal blocked: a signal that came blocked and waits is taken now,
//   under the dispositions below (a SIGTERM that came blocked and ignored
//   ends the program);
// - SIGTERM at its default: it is how the board's shutdown and a service
//   manager end a program, so one started with it ignored would outlive
//   them;
// - SIGCHLD at its default: the program's children are its own to collect
//   (ignored, the kernel would collect them and each wait for one would find
//   none).
// Other ignored signals stay so: a parent that ignores SIGHUP or SIGINT for
// the program (nohup, a shell's background job) means it to go on.
void claim();

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed or
// close-on-exec, so that a program started from here finds all three open,
// and the process's own next descriptors never take their numbers. System
// calls only: a forked child of a multi-threaded program may call it.
void openStandardDescriptors();

}  // namespace InheritedState
