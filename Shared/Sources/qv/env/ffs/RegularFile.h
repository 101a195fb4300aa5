// A store that keeps its data in regular files reads, changes and replaces
// nothing else: a device, a FIFO, a socket or a directory at one of its
// names (or a symbolic link to one) may be what a person pointed it at, and
// opening, reading, changing or replacing such a node can hang the program,
// touch hardware or take a system file's place. A symbolic link to a
// regular file is followed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// What stands at a name, looked at once: the name itself and, through
// symbolic links, each link on the way to the end.
struct FileKind {
  // Nothing: a file may take the name. A symbolic link whose target is
  // missing is not absent: it is where a person pointed the file, perhaps
  // at storage that is not mounted yet.
  bool absent = false;
  // A symbolic link.
  bool link = false;
  // What it is when it is not a regular file, directly or through links:
  // "a FIFO", "a symbolic link to a character device", "a symbolic link to
  // the missing /mnt/flash/nvtree.txt" (the name that is missing, however
  // many links lead there); empty for a regular file, a link to one,
  // nothing, or a name that cannot be looked at (its open then says why).
  std::string notRegular;
  // A regular file, directly or at the end of the links; status holds its
  // status then.
  bool regular = false;
  struct stat status {};
  // Through links: where they end, the regular file or the name that is
  // missing (a path as the links lead from the name, relative where they
  // are); empty for a link to anything else.
  std::string target;
  // Through links whose end is a name that does not exist.
  bool dangling = false;
  // Why the name, or a link on the way, could not be looked at (a folder
  // without access, a loop of links); 0 when it was.
  int error = 0;
};

FileKind fileKindOf(const std::string& name);

// "a character device", "a block device", "a FIFO", "a socket", "a
// directory" or "a symbolic link" for a mode that is not a regular file's;
// after "a symbolic link to " when reached through one.
std::string nonRegularKindText(mode_t mode, bool throughLink);

// "<name> is <kind>, not a regular file".
std::string notARegularFile(const std::string& name, const std::string& kind);

// Opens a regular file to read (close-on-exec): a FIFO never holds up the
// open and a terminal never becomes the program's. Through a symbolic link
// only when followLink. A descriptor, or -1 with errno.
int openFileForReading(const std::string& name, bool followLink);

// Makes the regular file at the name readable and writable by its owner
// only. A symbolic link has no access of its own, and what it leads to is
// not changed. Empty when done or when the file gives no access to others
// anyway; else why not (the system's error text, or what stands there when
// it is not a regular file).
std::string makeFilePrivate(const std::string& name);
// The same for a regular file whose status was just looked at (lstat).
std::string makeFilePrivate(const std::string& name, const struct stat& seen);
