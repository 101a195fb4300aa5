#include "NVTreeFfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/utility.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "FatalReport.h"
#include "NVTreeIArchive.h"
#include "QVBase.h"
#include "QVTree.h"
#include "RegularFile.h"
#include "dbstrm.h"

namespace {
// A saved file is a few kilobytes; anything far larger is not one of ours
// and is not read into memory.
constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;
// Names tried for a file set aside: <name>.unreadable, then numbered ones.
constexpr int kSetAsideNames = 10;
// What follows for a name that is not a regular file.
const char* const kNotRead = "not read";
const char* const kNothingSaved = "nothing saved";
const char* const kNoBackupKept = "no backup kept";
const char* const kNotRemoved = "not removed";
const char* const kNotSetAside = "not set aside";

std::string folderOf(const std::string& file) {
  std::string::size_type slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t written = ::write(fd, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}
}  // namespace

std::string nvBackupFileName(const std::string& file) {
  std::string::size_type dot = file.rfind('.');
  if (dot == std::string::npos) return file + "2";
  return file.substr(0, dot) + "2" + file.substr(dot);
}

NVTreeFfs::NVTreeFfs(const QVPath& nvWritePath, const std::string& file)
    : file_(file), backupFile_(nvBackupFileName(file)), nvWritePath_(nvWritePath) {
  ASSERT(file_.length());
}

NVTreeFfs::NVTreeFfs(const std::string& file)
    : file_(file), backupFile_(nvBackupFileName(file)), nvWritePath_() {
  ASSERT(file_.length());
}

NVTreeFfs::~NVTreeFfs() { clear(); }

int NVTreeFfs::linkFile(const std::string& existing, const std::string& newName) {
  return ::link(existing.c_str(), newName.c_str());
}

int NVTreeFfs::renameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

int NVTreeFfs::openForReading(const std::string& name, bool followLink) {
  return openFileForReading(name, followLink);
}

void NVTreeFfs::clear() {
  for (NVMap::value_type& entry : nvMap_) delete entry.second;
  nvMap_.clear();
}

INVBase* NVTreeFfs::getNV(const QVPath& path) {
  cnvtree << "NVTreeFfs::getNV(" << path << ")";
  NVMap::iterator found = nvMap_.find(path.str());
  if (found == nvMap_.end()) {
    cnvtree << std::endl;
    return nullptr;
  }
  cnvtree << " - NV found." << std::endl;
  NVBaseFfs* pNV = found->second;
  ASSERT(pNV);
  return pNV;
}

INVBase* NVTreeFfs::add(const QVPath& path, QVBase& variable) {
  cnvtree << "NVTreeFfs::add(" << path << ", " << variable.type() << ")" << std::endl;
  const unsigned rows = variable.tblSize();
  NVBaseFfs* stored = nullptr;
  switch (variable.type()) {
    case QVTypeInteger:
      if (rows == 1) {
        stored = new NVIntegerFfs(0);
      } else {
        stored = new NVIntegerTblColumnFfs(static_cast<int>(rows));
      }
      break;
    case QVTypeString:
    case QVTypeBlob:
      if (rows == 1) {
        stored = new NVStringFfs();
      } else {
        stored = new NVStringTblColumnFfs(static_cast<int>(rows),
                                          static_cast<int>(variable.maxSize()));
      }
      break;
    default:
      ASSERT(0);
  }
  NVBaseFfs*& slot = nvMap_[path.str()];
  delete slot;
  slot = stored;
  return stored;
}

int NVTreeFfs::set(const QVPath& path, QVBase& variable, unsigned index) {
  cnvtree << "NVTreeFfs::set(" << path << ")";
  INVBase* nv = getNV(path);
  // A value saved under another layout of the tree is replaced, never
  // written past its rows.
  if (nv == nullptr || !storedValueFits(*nv, variable)) nv = add(path, variable);
  int result = -1;
  switch (variable.type()) {
    case QVTypeInteger: {
      int value = 0;
      variable.get(value, index);
      result = nv->set(value, index);
      break;
    }
    case QVTypeString:
    case QVTypeBlob: {
      std::string text;
      variable.getUnmasked(text, index);
      result = nv->set(text, index);
      break;
    }
    default:
      break;
  }
  if (result == 0) save();
  return result;
}

void NVTreeFfs::save() {
  cnvtree << "NVTreeFfs::save()" << std::endl;
  if (nvWritePath_.depth() == 0) {
    flushIfEnabled();
  } else {
    theQVTree.touch(nvWritePath_);
  }
}

bool NVTreeFfs::restore() {
  cnvtree << "NVTreeFfs::restore()" << std::endl;
  finishCutOffFlush();
  forgetBackupWithoutMainFile("restore");
  const Load main = load(file_);
  mainUnreadable_ = main == Load::kUnreadable;
  if (main == Load::kLoaded || main == Load::kMissing) return true;
  const Load backup = load(backupFile_);
  backupUnreadable_ = backup == Load::kUnreadable;
  return backup == Load::kLoaded;
}

// A flush cut off by a crash leaves its temporary file. Beside the main file
// it is dropped: the main file is the newest complete generation. In place of
// a missing main file it is the newest generation when it is complete (the
// old main file had already been moved to the backup, only where the file
// system has no hard links); it is then synced and given the main name. An
// incomplete one (a flush cut off while writing, for instance the first one
// after a reset removed the main file) is dropped; one that cannot be read
// may be complete, and is set aside. Something other than a regular file
// in its place is left as it is, and so is the file a main name that is a
// symbolic link leads to, which is no leftover.
void NVTreeFfs::finishCutOffFlush() {
  const std::string temporary = temporaryFile();
  if (fileKindOf(temporary).absent) return;
  if (!fileKindOf(file_).absent) {
    if (isReplaceable("restore", temporary, kNotRemoved)) ::unlink(temporary.c_str());
    return;
  }
  const Load taken = load(temporary);
  if (taken == Load::kNotAFile) return;
  if (taken == Load::kUnreadable) {
    setAside("restore", temporary);
    return;
  }
  if (taken != Load::kLoaded || !syncFile(temporary)) {
    clear();
    ::unlink(temporary.c_str());
    return;
  }
  // Should the rename fail, the store still holds what the file held, and
  // the next flush writes it.
  if (renameFile(temporary, file_) != 0) {
    report("restore", "cannot rename", temporary);
    return;
  }
  syncFolder();
}

// Without a main file the store starts empty (a reset to factory values
// removes the main file), and the backup belongs to no generation that the
// store goes on from. It is removed before a new main file can appear, so a
// later fallback to the backup can never bring back values from before.
// Only nothing at the main name is such a reset: a symbolic link whose
// target is missing (storage not mounted yet) keeps the backup.
void NVTreeFfs::forgetBackupWithoutMainFile(const char* operation) {
  if (!fileKindOf(file_).absent) return;
  bool removed = false;
  for (const std::string& name : {backupFile_, backupLinkFile()}) {
    if (!isReplaceable(operation, name, kNotRemoved)) continue;
    if (::unlink(name.c_str()) == 0) {
      removed = true;
    } else if (errno != ENOENT) {
      report(operation, "cannot remove", name);
    }
  }
  if (removed) syncFolder();
}

template <>
void NVTreeFfs::serializeMap(boost::archive::text_oarchive& ar) {
  const NVMap& entries = nvMap_;
  ar << boost::serialization::make_nvp("nvMap_", entries);
}

// The library's map loader empties the map and fills it; the store then
// takes each value once. A null value or a second path to the same value
// (neither is ever written) is left out.
template <>
void NVTreeFfs::serializeMap(NVTreeIArchive& ar) {
  clear();
  NVMap loaded;
  struct Adopt {
    NVMap& loaded;
    NVMap& into;
    ~Adopt() {
      std::set<NVBaseFfs*> taken;
      for (NVMap::value_type& entry : loaded) {
        if (entry.second != nullptr && taken.insert(entry.second).second) into.insert(entry);
      }
    }
  } adopt{loaded, nvMap_};
  ar >> boost::serialization::make_nvp("nvMap_", loaded);
}

// Only a file that does not exist is missing (a reset to factory values
// removes it). One that exists but cannot be opened or read (another
// owner's, out of descriptors, an I/O error) is said on standard error and
// never taken for an empty store. Something other than a regular file is
// said and never opened; what was opened is checked again, so a node put
// in the file's place meanwhile is not read.
NVTreeFfs::Load NVTreeFfs::readWhole(const std::string& fileName, std::string& content) {
  const FileKind kind = fileKindOf(fileName);
  if (kind.absent) return Load::kMissing;
  if (!kind.notRegular.empty()) {
    reportNotAFile("restore", fileName, kind.notRegular, kNotRead);
    return Load::kNotAFile;
  }
  const int fd = openForReading(fileName, kind.link);
  if (fd < 0) {
    // Gone since it was looked at; a link whose target went is no reset.
    if (errno == ENOENT && !kind.link) return Load::kMissing;
    report("restore", "cannot read", fileName);
    return Load::kUnreadable;
  }
  struct stat opened;
  if (::fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode)) {
    ::close(fd);
    reportNotAFile("restore", fileName, nonRegularKindText(opened.st_mode, kind.link), kNotRead);
    return Load::kNotAFile;
  }
  // One byte more than a file of ours can hold tells a larger one.
  char buffer[4096];
  ssize_t got = 0;
  while (content.size() <= kMaxFileSize) {
    got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  const bool read = got >= 0;
  if (!read) report("restore", "cannot read", fileName);
  ::close(fd);
  return read ? Load::kLoaded : Load::kUnreadable;
}

NVTreeFfs::Load NVTreeFfs::load(const std::string& fileName) {
  std::string content;
  const Load read = readWhole(fileName, content);
  if (read != Load::kLoaded) return read;
  Load result = Load::kLoaded;
  NVLoadScope scope;
  try {
    if (content.size() > kMaxFileSize) throw std::runtime_error("file too large");
    std::istringstream archiveStream(content);
    NVTreeIArchive archive(archiveStream, content.size());
    serialize(archive, 0);
    // The writer ends the archive with a line end. Without it the file was
    // cut off, perhaps inside the last value, which would still read: that
    // entry is not kept.
    if (archiveStream.get() != '\n') {
      if (!nvMap_.empty()) nvMap_.erase(std::prev(nvMap_.end()));
      throw std::runtime_error("NV tree file: cut off before its end");
    }
  } catch (const std::exception& e) {
    std::cerr << "Exception in NVTree::restore(" << fileName << "): " << e.what() << std::endl;
    result = Load::kDamaged;
  }
  // Values the library made but no entry holds.
  std::set<NVBaseFfs*> owned;
  for (NVMap::value_type& entry : nvMap_) owned.insert(entry.second);
  std::vector<NVBaseFfs*> created = scope.created();
  for (NVBaseFfs* value : created) {
    if (owned.count(value) == 0) delete value;
  }
  return result;
}

std::string NVTreeFfs::archiveText() const {
  NVTreeOArchive archive;
  archive.beginMap(nvMap_.size());
  for (const NVMap::value_type& entry : nvMap_) entry.second->writeTo(archive, entry.first);
  return archive.finish();
}

std::string NVTreeFfs::libraryArchiveText() {
  std::ostringstream text;
  {
    boost::archive::text_oarchive archive(text);
    serialize(archive, 0);
  }
  return text.str();
}

void NVTreeFfs::flush() {
  cnvtree << "NVTreeFfs::flush()" << std::endl;
  writeFile(archiveText());
}

// The probe is created anew, never opened through what stands at its name.
bool NVTreeFfs::canWrite(std::string& failure) const {
  const std::string probe = file_ + ".probe";
  for (const std::string& name : {file_, temporaryFile(), probe}) {
    failure = whyKept(name);
    if (!failure.empty()) return false;
  }
  ::unlink(probe.c_str());
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    failure = probe + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

void NVTreeFfs::removeMainFile() {
  if (isReplaceable("remove", file_, kNotRemoved)) ::unlink(file_.c_str());
}

void NVTreeFfs::report(const char* operation, const std::string& what,
                       const std::string& name) const {
  reportFailure(operation, what, name, std::strerror(errno));
}

void NVTreeFfs::reportFailure(const char* operation, const std::string& what,
                              const std::string& name, const std::string& reason) const {
  std::cerr << "NVTreeFfs::" << operation << "(" << file_ << "): " << what << " " << name << ": "
            << reason << std::endl;
}

void NVTreeFfs::reportNotAFile(const char* operation, const std::string& name,
                               const std::string& kind, const char* consequence) const {
  reportKept(operation, notARegularFile(name, kind), consequence);
}

void NVTreeFfs::reportKept(const char* operation, const std::string& why,
                           const char* consequence) const {
  std::cerr << "NVTreeFfs::" << operation << "(" << file_ << "): " << why << ": " << consequence
            << std::endl;
}

std::string NVTreeFfs::whyKept(const std::string& name) const {
  const FileKind kind = fileKindOf(name);
  if (!kind.notRegular.empty()) return notARegularFile(name, kind.notRegular);
  if (name != file_ && isWhereTheMainLinkLeads(name))
    return name + " is what " + file_ + " leads to";
  return "";
}

// Removing or replacing the name would take what the main file holds; a
// hard link of a main file that is no symbolic link is only a second name.
bool NVTreeFfs::isWhereTheMainLinkLeads(const std::string& name) const {
  struct stat main;
  struct stat other;
  return ::lstat(file_.c_str(), &main) == 0 && S_ISLNK(main.st_mode) &&
         ::stat(file_.c_str(), &main) == 0 && ::lstat(name.c_str(), &other) == 0 &&
         main.st_dev == other.st_dev && main.st_ino == other.st_ino;
}

bool NVTreeFfs::isReplaceable(const char* operation, const std::string& name,
                              const char* consequence) const {
  const std::string why = whyKept(name);
  if (why.empty()) return true;
  reportKept(operation, why, consequence);
  return false;
}

bool NVTreeFfs::makePrivate(const char* operation, const std::string& name) const {
  const std::string failure = makeFilePrivate(name);
  if (failure.empty()) return true;
  reportFailure(operation, "cannot make private", name, failure);
  return false;
}

// A file that could not be read is never deleted or replaced: it moves to
// the first free name of <name>.unreadable, <name>.unreadable1, ..., where a
// person can recover what it holds. One that is gone meanwhile needs no
// keeping. It holds passwords: it is made private before it shows under
// the new name. One that cannot be is moved all the same (said), as no one
// has more access to it there than before, and the store can save again.
bool NVTreeFfs::setAside(const char* operation, const std::string& name) {
  const FileKind kind = fileKindOf(name);
  if (kind.absent) return true;
  if (!kind.notRegular.empty()) {
    reportNotAFile(operation, name, kind.notRegular, kNotSetAside);
    return false;
  }
  makePrivate(operation, name);
  int error = EEXIST;  // every name taken
  for (int attempt = 0; attempt < kSetAsideNames; ++attempt) {
    const std::string aside = name + ".unreadable" + (attempt == 0 ? "" : std::to_string(attempt));
    struct stat info;
    if (::lstat(aside.c_str(), &info) == 0) continue;
    if (errno == ENOENT && renameFile(name, aside) == 0) {
      std::cerr << "NVTreeFfs::" << operation << "(" << file_ << "): kept the unreadable " << name
                << " as " << aside << std::endl;
      return true;
    }
    error = errno;
    break;
  }
  if (error == ENOENT && fileKindOf(name).absent) return true;
  errno = error;
  report(operation, "cannot set aside the unreadable", name);
  return false;
}

// The new content is complete and on the medium before it replaces the main
// file; until then the old main file stays in place. Nothing is created,
// written or renamed where something other than a regular file stands.
bool NVTreeFfs::writeFile(const std::string& text) {
  const std::string temporary = temporaryFile();
  if (!isReplaceable("flush", file_, kNothingSaved) ||
      !isReplaceable("flush", temporary, kNothingSaved))
    return false;
  forgetBackupWithoutMainFile("flush");
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    report("flush", "cannot create", temporary);
    return false;
  }
  bool written = writeAll(fd, text);
  if (!written) report("flush", "cannot write", temporary);
  if (written && ::fsync(fd) != 0) {
    report("flush", "cannot sync", temporary);
    written = false;
  }
  if (::close(fd) != 0 && written) {
    report("flush", "cannot close", temporary);
    written = false;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return false;
  }

  if (mainUnreadable_) return replaceUnreadableMainFile(temporary);
  keepBackup();
  if (renameFile(temporary, file_) != 0) {
    report("flush", "cannot replace", file_);
    // With the main file moved to the backup, the new content is the newest
    // complete generation; the next start gives it the main name.
    if (!fileKindOf(file_).absent) ::unlink(temporary.c_str());
    return false;
  }
  syncFolder();
  return true;
}

// A main file that could not be read goes aside before the new file takes
// its name, and the backup stays as it is. The new file's name is on the
// medium first: a start after a crash in between finishes the flush with it.
bool NVTreeFfs::replaceUnreadableMainFile(const std::string& temporary) {
  syncFolder();
  if (!setAside("flush", file_)) {
    ::unlink(temporary.c_str());
    return false;
  }
  mainUnreadable_ = false;
  if (renameFile(temporary, file_) != 0) {
    report("flush", "cannot replace", file_);
    return false;
  }
  syncFolder();
  return true;
}

// The old main file becomes the backup. It is made private first, as it may
// have been written with wider access. A hard link under a temporary name is
// renamed over the backup, so the main name stays in place until the new
// file replaces it in one step, and a failed link keeps the old backup. Only
// where the file system has no hard links is the main file moved. No backup
// is kept over something that is not a regular file.
void NVTreeFfs::keepBackup() {
  // No main file yet: nothing to keep. One that cannot be made private is
  // not kept either; the previous backup stays.
  if (fileKindOf(file_).absent || !makePrivate("flush", file_)) return;
  const std::string linked = backupLinkFile();
  if (!isReplaceable("flush", backupFile_, kNoBackupKept) ||
      !isReplaceable("flush", linked, kNoBackupKept))
    return;
  // A backup that could not be read is kept too, under a name of its own.
  if (backupUnreadable_) {
    if (!setAside("flush", backupFile_)) return;
    backupUnreadable_ = false;
  }
  ::unlink(linked.c_str());
  if (linkFile(file_, linked) == 0) {
    if (renameFile(linked, backupFile_) != 0) {
      report("flush", "cannot keep the backup", backupFile_);
      ::unlink(linked.c_str());
    }
    return;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
    report("flush", "cannot keep the backup", backupFile_);
    return;
  }
  // The new file's name must be on the medium before the main name goes:
  // a start after a crash in between finishes the flush with it.
  syncFolder();
  if (renameFile(file_, backupFile_) != 0) report("flush", "cannot keep the backup", backupFile_);
}

bool NVTreeFfs::syncFile(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (!synced) report("restore", "cannot sync", name);
  if (fd >= 0) ::close(fd);
  return synced;
}

void NVTreeFfs::syncFolder() {
  const std::string folder = folderOf(file_);
  int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0 || ::fsync(folderFd) != 0) report("flush", "cannot sync the folder", folder);
  if (folderFd >= 0) ::close(folderFd);
}
