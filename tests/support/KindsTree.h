// One variable of every kind a text command client can name, under one
// branch of theQVTree, for the tests and the fuzz target of the text command
// server:
//
//   7        branch
//   7.0      integer 5 (-1000..1000)      7.1   string "hi" (0..20)
//   7.2      blob "0a0b"                  7.3   read-only integer 7
//   7.4      secret "hidden"              7.5   command-backed text (printf up)
//   7.6      command started by a write of 1
//   7.7      GPIO input group whose lines are missing
//   7.8      remote integer, no value yet 7.9   remote blob, no value yet
//   7.10     integer without data         7.11  text without data
//   7.12     table of 3 rows: 7.12.i.0 integer column, 7.12.i.1 string column
//
// A variable without data says its value is at hand but cannot read it, as
// a bus object that refuses reads does; it takes every write. Remote variables ask the bus I/O
// installed at the time (QVIo_install).
#pragma once

#include <string>
#include <vector>

class CSocketManager;

namespace kindstree {
extern const char* const kRoot;  // 7

// Adds the branch and its variables; remove() takes them away again. The
// command-backed text runs its command as a child read by the loop of
// commands.
void add(CSocketManager& commands);
void remove();

// Every path above, rows and wildcards of the table included, and paths
// that name nothing: past a leaf, past a row, a row beyond the table.
const std::vector<std::string>& paths();
}  // namespace kindstree
