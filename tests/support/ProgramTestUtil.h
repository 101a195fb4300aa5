// Small helpers of the tests that run a program as a whole: a millisecond
// clock for their deadlines, the text of a file the program wrote, idle
// clients and what a process holds, and the option names of a usage text and
// of an option parser's table.
#pragma once

#include <getopt.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

// Milliseconds on the monotonic clock.
long long nowMs();
// How often the calling thread has blocked so far (its voluntary context
// switches): a call that returns without waiting leaves the count as it was,
// however busy the machine is, while any sleep raises it.
long blockedCount();
// How long all threads of the process have waited for a processor so far, in
// milliseconds (the kernel's count; 0 once it is gone). A time measured across
// processes less their growth in it is what a loaded machine cannot stretch.
double processorWaitMs(pid_t pid);
// The whole file; empty when it cannot be read.
std::string readFile(const std::string& name);

// Starts up to count connections to 127.0.0.1:port without waiting for them
// to complete, as a client that never sends or reads would, and returns
// their descriptors (the caller closes them). The process's descriptor limit
// is raised as far as it may be; fewer connections are made when it is
// still too low.
std::vector<int> openIdleConnections(int port, int count);
void closeAll(std::vector<int>& descriptors);
// What a running process holds: its open descriptors and its resident
// memory in kB (-1 when it cannot be read).
int openDescriptors(pid_t pid);
long residentKb(pid_t pid);
// The long options a usage text names: every word that starts with "--".
std::set<std::string> optionsInUsage(const std::string& usage);
// The names of a getopt_long table (up to its all-zero entry), with "--".
std::set<std::string> optionsInTable(const option* table);
