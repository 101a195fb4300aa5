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
const char* const kRemoved = "removed";

std::string folderOf(const std::string& file) {
  std::string::size_type slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

std::string baseNameOf(const std::string& file) {
  std::string::size_type slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

bool isSameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool isSameFolder(const std::string& one, const std::string& other) {
  struct stat first;
  struct stat second;
  return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 &&
         isSameFile(first, second);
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
  noteWhereTheStartLooks(fileKindOf(file_));
}

NVTreeFfs::NVTreeFfs(const std::string& file)
    : file_(file), backupFile_(nvBackupFileName(file)), nvWritePath_() {
  ASSERT(file_.length());
  noteWhereTheStartLooks(fileKindOf(file_));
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

int NVTreeFfs::removeFile(const std::string& name) { return ::unlink(name.c_str()); }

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
  unreadableFile_.clear();
  unreadableBackup_.clear();
  FileKind main = fileKindOf(file_);
  if (finishCutOffFlush(main)) main = fileKindOf(file_);
  if (main.absent) forgetBackupWithoutMainFile("restore");
  // A link to a file of the store's own is read through, and never written
  // through.
  const bool throughLink = main.link && main.regular && !isOwnName(main.target);
  readThrough_.reset();
  if (throughLink) readThrough_ = ReadThrough{main.target, identityOf(main.status)};
  noteWhereTheStartLooks(main);
  const Load read = load(file_);
  if (read == Load::kUnreadable) unreadableFile_ = throughLink ? main.target : file_;
  if (read == Load::kLoaded || read == Load::kMissing) return true;
  // The backup beside the file the link leads to, where the flush keeps
  // it; where there is none (storage gone since it was looked at, a link
  // made since the last flush), the one beside the main name.
  std::string backup = backupFile_;
  if (throughLink && !fileKindOf(nvBackupFileName(main.target)).absent)
    backup = nvBackupFileName(main.target);
  const Load fallback = load(backup);
  if (fallback == Load::kUnreadable) unreadableBackup_ = backup;
  return fallback == Load::kLoaded;
}

// A flush cut off by a crash leaves its temporary file, beside the file it
// writes: the main file, or the file a symbolic link at the main name leads
// to (or is missing from). Beside the file it is dropped: the file is the
// newest complete generation. In place of a missing file it is the newest
// generation when it is complete (the old file had already been moved to
// the backup, only where the file system has no hard links); it is then
// synced and given the file's name. An incomplete one (a flush cut off
// while writing, for instance the first one after a reset removed the main
// file) is dropped; one that cannot be read may be complete, and is set
// aside. Something other than a regular file in its place is left as it
// is, and so is the file a main name that is a symbolic link leads to,
// which is no leftover. A flush creates its temporary file anew, never
// through a link, so a link in its place is no flush cut off, whatever it
// leads to: nothing is read through it, and the link itself goes (said),
// so that it cannot pass for one later. True when the flush was finished.
bool NVTreeFfs::finishCutOffFlush(const FileKind& main) {
  const bool throughLink = main.link && (main.regular || main.dangling) && !isOwnName(main.target);
  const Names place(throughLink ? main.target : file_);
  const bool filePresent = throughLink ? main.regular : !main.absent;
  const FileKind temporary = fileKindOf(place.temporary);
  if (temporary.absent) return false;
  if (!filePresent && temporary.link) {
    removeLinkAtTemporary(place.temporary, temporary);
    return false;
  }
  if (temporary.error != 0) return false;
  if (filePresent) {
    if (!isReplaceable("restore", place.temporary, temporary, kNotRemoved)) return false;
    if (!throughLink && leadsTo(main, temporary)) {
      reportKept("restore", place.temporary + " is what " + file_ + " leads to", kNotRemoved);
      return false;
    }
    if (temporary.link) {
      removeLinkAtTemporary(place.temporary, temporary);
    } else {
      ::unlink(place.temporary.c_str());
    }
    return false;
  }
  const Load taken = load(place.temporary);
  if (taken == Load::kNotAFile) return false;
  if (taken == Load::kUnreadable) {
    setAside("restore", place.temporary);
    return false;
  }
  if (taken != Load::kLoaded || !syncFile(place.temporary)) {
    clear();
    ::unlink(place.temporary.c_str());
    return false;
  }
  // Should the rename fail, the store still holds what the file held, and
  // the next flush writes it.
  if (renameFile(place.temporary, place.file) != 0) {
    report("restore", "cannot rename", place.temporary);
    return false;
  }
  syncFolder(place.file);
  return true;
}

void NVTreeFfs::removeLinkAtTemporary(const std::string& temporary, const FileKind& link) {
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
    report("restore", "cannot remove", temporary);
    return;
  }
  const std::string kind =
      link.notRegular.empty() ? "a symbolic link" + linkEndText(link) : link.notRegular;
  reportNotAFile("restore", temporary, kind, kRemoved);
}

// Without a main file the store starts empty (a reset to factory values
// removes the main file), and the backup belongs to no generation that the
// store goes on from. It is removed before a new main file can appear, so a
// later fallback to the backup can never bring back values from before.
// Only nothing at the main name is such a reset: a symbolic link whose
// target is missing (storage not mounted yet) keeps the backup.
void NVTreeFfs::forgetBackupWithoutMainFile(const char* operation) {
  bool removed = false;
  for (const std::string& name : {backupFile_, Names(file_).backupLink}) {
    const FileKind kind = fileKindOf(name);
    if (kind.absent || !isReplaceable(operation, name, kind, kNotRemoved)) continue;
    if (::unlink(name.c_str()) == 0) {
      removed = true;
    } else if (errno != ENOENT) {
      report(operation, "cannot remove", name);
    }
  }
  if (removed) syncFolder(backupFile_);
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

NVTreeFfs::Names::Names(const std::string& name)
    : file(name),
      backup(nvBackupFileName(name)),
      temporary(name + ".tmp"),
      backupLink(backup + ".tmp"),
      probe(name + ".probe") {}

// The names of the store's own, beside the main name, are compared by
// folder only when the file's name is one of theirs.
bool NVTreeFfs::isOwnName(const std::string& path) const {
  const Names own(file_);
  const std::string name = baseNameOf(path);
  for (const std::string& ownName : {own.temporary, own.backup, own.backupLink, own.probe}) {
    if (baseNameOf(ownName) == name && isSameFolder(folderOf(ownName), folderOf(path))) return true;
  }
  return false;
}

bool NVTreeFfs::placeOfFlush(const FileKind& main, Names& place, std::string& why) const {
  if (main.link && main.regular) {
    if (isOwnName(main.target)) {
      why = main.target + " is what " + file_ + " leads to";
      return false;
    }
    // A file the start did not read (storage mounted since, a link made
    // or changed since, on the way to the file too) holds values this store
    // never saw.
    if (!isFileReadThrough(main)) {
      why = file_ + " leads to " + main.target + ", which was not read at start";
      return false;
    }
    place = Names(main.target);
    return true;
  }
  if (!main.notRegular.empty()) {
    why = notARegularFile(file_, main.notRegular);
    return false;
  }
  if (!isWhereTheStartLooked(main, why)) return false;
  place = Names(file_);
  return true;
}

bool NVTreeFfs::isFileReadThrough(const FileKind& end) const {
  return readThrough_ && end.regular && isSame(readThrough_->file, end.status);
}

// A file at the main name that the start did not read (storage mounted over
// the folder since, a folder link on the way turned, a file put there)
// holds values the store never saw; so may a folder that is not the one
// the start looked in, and it is another store's place. A main file that
// went is made again in the same folder. Where the folder cannot be looked
// at, nothing can be made in it: the flush says why.
bool NVTreeFfs::isWhereTheStartLooked(const FileKind& main, std::string& why) const {
  if (main.regular) {
    if (mainFile_ && isSame(*mainFile_, main.status)) return true;
    why = file_ + " is not the file read at start";
    return false;
  }
  struct stat folder;
  if (::stat(folderOf(file_).c_str(), &folder) != 0) return true;
  if (mainFolder_ && isSame(*mainFolder_, folder)) return true;
  why = file_ + " is not in the folder read at start";
  return false;
}

void NVTreeFfs::noteWhereTheStartLooks(const FileKind& main) {
  mainFile_.reset();
  if (main.regular && !main.link) mainFile_ = identityOf(main.status);
  mainFolder_.reset();
  struct stat folder;
  if (::stat(folderOf(file_).c_str(), &folder) == 0) mainFolder_ = identityOf(folder);
}

NVTreeFfs::FileIdentity NVTreeFfs::identityOf(const struct stat& status) {
  return FileIdentity{status.st_dev, status.st_ino};
}

bool NVTreeFfs::isSame(const FileIdentity& identity, const struct stat& status) {
  return identity.device == status.st_dev && identity.inode == status.st_ino;
}

// The probe is created anew, never opened through what stands at its name.
bool NVTreeFfs::canWrite(std::string& failure) const {
  Names place(file_);
  if (!placeOfFlush(fileKindOf(file_), place, failure)) return false;
  for (const std::string& name : {place.temporary, place.probe}) {
    failure = whyKept(name, fileKindOf(name));
    if (!failure.empty()) return false;
  }
  ::unlink(place.probe.c_str());
  int fd = ::open(place.probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    failure = place.probe + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(place.probe.c_str());
  return true;
}

// Everything a later start could read the values from goes: the temporary
// file and the backup first, so that until the main name goes the store is
// whole, then the main name. A symbolic link there is removed itself (what
// it leads to is not the store's to remove), and the store starts empty.
// Only something other than a regular file, or a link to one, stays where
// it is: the store never reads it, and without the backup it runs on
// nothing.
bool NVTreeFfs::resetToFactoryValues(std::string& failure) {
  const FileKind main = fileKindOf(file_);
  const Names own(file_);
  for (const std::string& name : {own.temporary, own.backupLink, own.backup}) {
    if (!removeForReset(name, fileKindOf(name), failure)) return false;
  }
  if (!removeSetAside(own, failure)) return false;
  if (!removeBesideFileReadThrough(failure)) return false;
  const bool isNode = !main.notRegular.empty() && !main.dangling;
  if (isNode) {
    reportNotAFile("remove", file_, main.notRegular, kNotRemoved);
  } else if (!removeForReset(file_, main, failure)) {
    return false;
  } else if (main.link) {
    std::cerr << "NVTreeFfs::remove(" << file_ << "): removed the symbolic link " << file_
              << linkEndText(main) << std::endl;
  }
  syncFolder(file_);
  if (folderOf(backupFile_) != folderOf(file_)) syncFolder(backupFile_);
  return true;
}

// Saves through a link at the main name keep their temporary file and
// backup beside the file it led to, and the backup holds values from before
// (passwords among them). They go before the link does, so that a reset
// that cannot remove one leaves the way to them for the next one. The file
// itself is not the store's to remove. Should the path no longer lead to the
// file the start read (a folder link on the way turned, storage mounted over
// a folder), the files beside it are another store's, and the store's own
// cannot be reached: said.
bool NVTreeFfs::removeBesideFileReadThrough(std::string& failure) {
  if (!readThrough_) return true;
  const Names place(readThrough_->path);
  if (!isFileReadThrough(fileKindOf(place.file))) {
    reportKept("remove", place.file + " is not the file read at start",
               "the temporary file and the backup beside the file read not removed");
    return true;
  }
  for (const std::string& name : {place.temporary, place.backupLink, place.backup}) {
    if (!removeForReset(name, fileKindOf(name), failure)) return false;
  }
  if (!removeSetAside(place, failure)) return false;
  syncFolder(place.file);
  return true;
}

// A file set aside as unreadable holds the values from before, passwords
// among them: a reset wipes it with the rest.
bool NVTreeFfs::removeSetAside(const Names& place, std::string& failure) {
  for (const std::string& name : {place.file, place.backup, place.temporary}) {
    for (int attempt = 0; attempt < kSetAsideNames; ++attempt) {
      const std::string aside = setAsideName(name, attempt);
      const FileKind kind = fileKindOf(aside);
      if (!kind.absent && !removeForReset(aside, kind, failure)) return false;
    }
  }
  return true;
}

bool NVTreeFfs::removeForReset(const std::string& name, const FileKind& kind,
                               std::string& failure) {
  const bool isNode = !kind.notRegular.empty() && !kind.dangling;
  if (kind.absent || isNode) return true;
  if (removeFile(name) == 0 || errno == ENOENT) return true;
  failure = "cannot remove " + name + ": " + std::strerror(errno);
  return false;
}

std::string NVTreeFfs::linkEndText(const FileKind& link) {
  if (link.regular) return " to " + link.target;
  if (link.dangling) return " to the missing " + link.target;
  return "";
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

std::string NVTreeFfs::whyKept(const std::string& name, const FileKind& kind) {
  if (!kind.notRegular.empty()) return notARegularFile(name, kind.notRegular);
  return "";
}

// Removing or replacing the name would take what the main file holds; a
// hard link of a main file that is no symbolic link is only a second name.
bool NVTreeFfs::leadsTo(const FileKind& main, const FileKind& other) {
  return main.link && main.regular && other.regular && isSameFile(main.status, other.status);
}

bool NVTreeFfs::isReplaceable(const char* operation, const std::string& name, const FileKind& kind,
                              const char* consequence) const {
  const std::string why = whyKept(name, kind);
  if (why.empty()) return true;
  reportKept(operation, why, consequence);
  return false;
}

bool NVTreeFfs::makePrivate(const char* operation, const std::string& name) const {
  return saidWhenNotPrivate(operation, name, makeFilePrivate(name));
}

bool NVTreeFfs::makePrivate(const char* operation, const std::string& name,
                            const FileKind& kind) const {
  if (!kind.regular) return makePrivate(operation, name);
  return saidWhenNotPrivate(operation, name, makeFilePrivate(name, kind.status));
}

bool NVTreeFfs::saidWhenNotPrivate(const char* operation, const std::string& name,
                                   const std::string& failure) const {
  if (failure.empty()) return true;
  reportFailure(operation, "cannot make private", name, failure);
  return false;
}

std::string NVTreeFfs::setAsideName(const std::string& name, int attempt) {
  return name + ".unreadable" + (attempt == 0 ? "" : std::to_string(attempt));
}

// A file that could not be read is never deleted or replaced (but by a
// factory reset): it moves to the first free name of <name>.unreadable,
// <name>.unreadable1, ..., where a person can recover what it holds. One
// that is gone meanwhile needs no keeping. It holds passwords: it is made
// private before it shows under the new name. One that cannot be is moved
// all the same (said), as no one has more access to it there than before,
// and the store can save again.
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
    const std::string aside = setAsideName(name, attempt);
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

// The new content is complete and on the medium before it replaces the
// file; until then the old file stays in place. Nothing is created, written
// or renamed where something other than a regular file stands. Each name
// is looked at once, and one that normally holds nothing (the temporary
// file, the backup's link) only when it is taken.
bool NVTreeFfs::writeFile(const std::string& text) {
  const FileKind main = fileKindOf(file_);
  Names place(file_);
  std::string why;
  if (!placeOfFlush(main, place, why)) {
    reportKept("flush", why, kNothingSaved);
    return false;
  }
  const int fd = createTemporary(place.temporary);
  if (fd < 0) return false;
  // The backup goes before the new file holds anything: a complete one
  // left by a crash never meets it.
  if (main.absent) forgetBackupWithoutMainFile("flush");
  bool written = writeAll(fd, text);
  if (!written) report("flush", "cannot write", place.temporary);
  if (written && ::fsync(fd) != 0) {
    report("flush", "cannot sync", place.temporary);
    written = false;
  }
  // The next flush writes only into the file this one puts in place of the
  // one the start read.
  const bool throughLink = main.link && main.regular;
  struct stat made {};
  if (written && ::fstat(fd, &made) != 0) {
    report("flush", "cannot look at", place.temporary);
    written = false;
  }
  if (::close(fd) != 0 && written) {
    report("flush", "cannot close", place.temporary);
    written = false;
  }
  if (!written) {
    ::unlink(place.temporary.c_str());
    return false;
  }

  // A link at the main name that cannot be followed (a loop, a folder
  // without access) is kept aside like a file that cannot be read.
  bool replaced = false;
  if (unreadableFile_ == place.file || (main.link && main.error != 0)) {
    replaced = replaceUnreadableMainFile(place);
  } else {
    replaced = replaceMainFile(place, main);
  }
  if (replaced && throughLink) readThrough_ = ReadThrough{place.file, identityOf(made)};
  if (replaced && !throughLink) mainFile_ = identityOf(made);
  return replaced;
}

bool NVTreeFfs::replaceMainFile(const Names& place, const FileKind& main) {
  keepBackup(place, main);
  if (renameFile(place.temporary, place.file) != 0) {
    report("flush", "cannot replace", place.file);
    // With the file moved to the backup, the new content is the newest
    // complete generation; the next start gives it the file's name.
    if (!fileKindOf(place.file).absent) ::unlink(place.temporary.c_str());
    return false;
  }
  syncFolder(place.file);
  return true;
}

// A leftover at the name (a regular file, or a link: the link itself goes)
// is removed first; anything else there is said and left.
int NVTreeFfs::createTemporary(const std::string& temporary) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  int fd = ::open(temporary.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST) {
    if (!isReplaceable("flush", temporary, fileKindOf(temporary), kNothingSaved)) return -1;
    ::unlink(temporary.c_str());
    fd = ::open(temporary.c_str(), flags, 0600);
  }
  if (fd < 0) report("flush", "cannot create", temporary);
  return fd;
}

// A file that could not be read goes aside before the new file takes its
// name, and the backup stays as it is. The new file's name is on the
// medium first: a start after a crash in between finishes the flush with
// it.
bool NVTreeFfs::replaceUnreadableMainFile(const Names& place) {
  syncFolder(place.file);
  if (!setAside("flush", place.file)) {
    ::unlink(place.temporary.c_str());
    return false;
  }
  unreadableFile_.clear();
  if (renameFile(place.temporary, place.file) != 0) {
    report("flush", "cannot replace", place.file);
    return false;
  }
  syncFolder(place.file);
  return true;
}

// The old file becomes the backup. It is made private first, as it may have
// been written with wider access. A hard link under a temporary name is
// renamed over the backup, so the file's name stays in place until the new
// file replaces it in one step, and a failed link keeps the old backup.
// Only where the file system has no hard links is the file moved. No
// backup is kept over something that is not a regular file.
void NVTreeFfs::keepBackup(const Names& place, const FileKind& main) {
  // No main file yet: nothing to keep. One that cannot be made private is
  // not kept either; the previous backup stays.
  if (main.absent || !makePrivate("flush", place.file, main)) return;
  if (!isReplaceable("flush", place.backup, fileKindOf(place.backup), kNoBackupKept)) return;
  // A backup that could not be read is kept too, under a name of its own.
  if (unreadableBackup_ == place.backup) {
    if (!setAside("flush", place.backup)) return;
    unreadableBackup_.clear();
  }
  int linked = linkFile(place.file, place.backupLink);
  if (linked != 0 && errno == EEXIST) {
    if (!isReplaceable("flush", place.backupLink, fileKindOf(place.backupLink), kNoBackupKept))
      return;
    ::unlink(place.backupLink.c_str());
    linked = linkFile(place.file, place.backupLink);
  }
  if (linked == 0) {
    if (renameFile(place.backupLink, place.backup) != 0) {
      report("flush", "cannot keep the backup", place.backup);
      ::unlink(place.backupLink.c_str());
    }
    return;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
    report("flush", "cannot keep the backup", place.backup);
    return;
  }
  // The new file's name must be on the medium before the file's name goes:
  // a start after a crash in between finishes the flush with it.
  syncFolder(place.file);
  if (renameFile(place.file, place.backup) != 0)
    report("flush", "cannot keep the backup", place.backup);
}

bool NVTreeFfs::syncFile(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (!synced) report("restore", "cannot sync", name);
  if (fd >= 0) ::close(fd);
  return synced;
}

void NVTreeFfs::syncFolder(const std::string& name) {
  const std::string folder = folderOf(name);
  int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0 || ::fsync(folderFd) != 0) report("flush", "cannot sync the folder", folder);
  if (folderFd >= 0) ::close(folderFd);
}
