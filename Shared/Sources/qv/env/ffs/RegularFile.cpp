#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {
constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kGroupAndOtherBits = 077;
const char* const kThroughLink = "a symbolic link to ";

bool isPrivate(const struct stat& info) { return (info.st_mode & kPermissionBits) == kPrivateMode; }

// A failed change leaves the file as private as it needs to be when no one
// but its owner has access (another user's 0400 file, say).
bool othersHaveAccess(const struct stat& info) { return (info.st_mode & kGroupAndOtherBits) != 0; }

// The file was seen to be a regular file just before; what the descriptor
// holds is checked again, so a node put in its place meanwhile is not
// changed.
std::string makeOpenFilePrivate(int fd) {
  struct stat opened;
  if (::fstat(fd, &opened) != 0) return std::strerror(errno);
  if (!S_ISREG(opened.st_mode)) return nonRegularKindText(opened.st_mode, false);
  if (isPrivate(opened) || ::fchmod(fd, kPrivateMode) == 0 || !othersHaveAccess(opened)) return "";
  return std::strerror(errno);
}

// As many links as the system follows in one path; more is taken for a loop.
constexpr int kMaxLinksFollowed = 40;

// What the symbolic link at the path holds; false with errno.
bool readLinkText(const std::string& link, std::string& text) {
  std::vector<char> buffer(PATH_MAX);
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length < 0) return false;
  if (static_cast<std::size_t>(length) == buffer.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  text.assign(buffer.data(), static_cast<std::size_t>(length));
  return true;
}

// Where a link leads: its text taken from the link's own folder, as the
// system takes it, in the form of the link's own path.
std::string linkedPath(const std::string& link, const std::string& text) {
  if (!text.empty() && text[0] == '/') return text;
  const std::string::size_type slash = link.rfind('/');
  if (slash == std::string::npos) return text;
  return link.substr(0, slash + 1) + text;
}
}  // namespace

std::string nonRegularKindText(mode_t mode, bool throughLink) {
  const char* kind = "not a regular file";
  if (S_ISCHR(mode)) kind = "a character device";
  if (S_ISBLK(mode)) kind = "a block device";
  if (S_ISFIFO(mode)) kind = "a FIFO";
  if (S_ISSOCK(mode)) kind = "a socket";
  if (S_ISDIR(mode)) kind = "a directory";
  if (S_ISLNK(mode)) kind = "a symbolic link";
  return (throughLink ? kThroughLink : "") + std::string(kind);
}

std::string notARegularFile(const std::string& name, const std::string& kind) {
  return name + " is " + kind + ", not a regular file";
}

// Each link on the way is looked at once, so the name that is missing is
// the one named, however many links lead to it.
FileKind fileKindOf(const std::string& name) {
  FileKind kind;
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) {
    kind.absent = errno == ENOENT;
    if (!kind.absent) kind.error = errno;
    return kind;
  }
  std::string current = name;
  for (int followed = 0; S_ISLNK(info.st_mode); ++followed) {
    kind.link = true;
    std::string text;
    if (followed == kMaxLinksFollowed) {
      kind.error = ELOOP;
      return kind;
    }
    if (!readLinkText(current, text)) {
      kind.error = errno;
      return kind;
    }
    current = linkedPath(current, text);
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        kind.error = errno;
        return kind;
      }
      kind.dangling = true;
      kind.target = current;
      kind.notRegular = kThroughLink + ("the missing " + current);
      return kind;
    }
  }
  if (!S_ISREG(info.st_mode)) {
    kind.notRegular = nonRegularKindText(info.st_mode, kind.link);
    return kind;
  }
  kind.regular = true;
  kind.status = info;
  if (kind.link) kind.target = current;
  return kind;
}

int openFileForReading(const std::string& name, bool followLink) {
  return ::open(name.c_str(),
                O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

std::string makeFilePrivate(const std::string& name) {
  struct stat seen;
  if (::lstat(name.c_str(), &seen) != 0) return std::strerror(errno);
  return makeFilePrivate(name, seen);
}

std::string makeFilePrivate(const std::string& name, const struct stat& seen) {
  if (S_ISLNK(seen.st_mode)) return "";
  if (!S_ISREG(seen.st_mode)) return nonRegularKindText(seen.st_mode, false);
  if (isPrivate(seen)) return "";
  const int fd = openFileForReading(name, false);
  if (fd >= 0) {
    const std::string failure = makeOpenFilePrivate(fd);
    ::close(fd);
    return failure;
  }
  // A file its owner may not read (mode 0044, say) cannot be opened, and is
  // changed by its name just after it was seen to be a regular file.
  if (errno != EACCES) return std::strerror(errno);
  if (::chmod(name.c_str(), kPrivateMode) == 0 || !othersHaveAccess(seen)) return "";
  return std::strerror(errno);
}
