// The persistence store on the flash file system: one stored value per
// persistent variable path, kept in memory, loaded from the NV tree file at
// start-up and written to it whole on flush. The previous generation of the
// file is kept as a backup, named with "2" before the last "." of the name
// (nvtree.txt -> nvtree2.txt). Every file the store keeps (the main file,
// the backup, the temporary file, a file set aside) is private (mode 0600):
// they hold passwords.
//
// A flush never leaves a moment without a complete main file where the file
// system has hard links: the new content goes to a temporary file in the
// same folder, which is checked, synced and then renamed over the main file;
// the old main file becomes the backup first, through a link renamed over
// the backup, so that a failure at any step keeps the previous backup. A
// write error leaves both files as they were.
//
// Removing the main file (a reset to factory values) empties the store: the
// backup is read only when the main file is there and cannot be read or is
// damaged, and without a main file the backup is deleted at the next start
// or flush, whichever comes first, so no crash can bring the values from
// before the reset back.
// A temporary file left by a crash is taken only when it is complete.
//
// Only nothing at the main name means a reset. A file that exists but
// cannot be opened or read (another owner's, an I/O error, no descriptor
// left) is said on standard error with its name and the system's reason,
// and is never deleted or replaced: the store falls back to the backup, and
// the flush that would replace the file first moves it to <name>.unreadable
// (numbered when that name is taken), where a person can recover it.
//
// The main file, the backup and the temporary file are each a regular file
// or absent. Anything else at one of those names (a device, a FIFO, a
// socket, a directory, a symbolic link to one; /dev/null given as the file,
// say) is said on standard error with what it is, and is never opened,
// read, changed, moved or replaced. So is a symbolic link whose target is
// missing (storage not mounted yet, a wrong target), said with where it
// leads. The store then runs on the backup (on nothing when the backup is
// not a regular file either), and each flush says that it saves nothing; in
// the backup's place no backup is kept, and in the temporary file's place
// nothing is saved. A symbolic link to a regular file is read through; a
// flush replaces the link itself, and what it leads to is never changed:
// should it be the temporary file or the backup, that is neither removed
// nor replaced (said), and nothing is saved or no backup kept.
#pragma once

#include <map>
#include <string>

#include "INVTree.h"
#include "NVBaseFfs.h"
#include "QVPath.h"

class NVTreeFfs : public INVTree {
 public:
  // Each change touches the variable at nvWritePath (the empty path: flush
  // at once). An empty file name stops the program.
  NVTreeFfs(const QVPath& nvWritePath, const std::string& file);
  explicit NVTreeFfs(const std::string& file);
  // Deletes the stored values.
  ~NVTreeFfs() override;

  INVBase* getNV(const QVPath& path) override;
  int set(const QVPath& path, QVBase& variable, unsigned index) override;
  // The main file; when it exists but cannot be read, is damaged or is not
  // a regular file, the backup. A missing main file is an empty store. False when the main file
  // could not be read or is damaged and no backup could be read; entries
  // read in full before the damage are kept then, rather than losing every
  // setting for one bad entry. A flush that a crash cut off is finished
  // first.
  bool restore() override;
  void flush() override;
  void save() override;
  INVBase* add(const QVPath& path, QVBase& variable) override;

  // Loads one file into the store; true when it was read or does not exist.
  bool restore(const std::string& fileName) {
    const Load result = load(fileName);
    return result == Load::kLoaded || result == Load::kMissing;
  }

  // The archive text of the whole store, as a flush writes it.
  std::string archiveText() const;
  // The same text written by the serialization library's own archive.
  std::string libraryArchiveText();

  const std::string& file() const { return file_; }
  const std::string& backupFile() const { return backupFile_; }

  // Whether a flush could create its file beside the main file: tried with
  // a probe file that is removed again, so a path that can never be written
  // is known at start-up rather than at the first change. On false, failure
  // names the probe and the system's error text, or the name where no flush
  // may write and why (what stands there, or that the main name leads to
  // it).
  bool canWrite(std::string& failure) const;

  // A reset to factory values: removes the main file, unless something
  // other than a regular file stands there (said). The backup stays.
  void removeMainFile();

 protected:
  // The two file operations whose failures decide how the backup is kept;
  // tests stand in a file system without hard links, one out of inodes, or a
  // crash between the steps of a flush.
  virtual int linkFile(const std::string& existing, const std::string& newName);
  virtual int renameFile(const std::string& from, const std::string& to);
  // Opens a regular file to load (openFileForReading); a descriptor, or -1
  // with errno. Tests stand in a file that exists but cannot be opened.
  virtual int openForReading(const std::string& name, bool followLink);

 private:
  typedef std::map<std::string, NVBaseFfs*> NVMap;

  friend class boost::serialization::access;
  // Registration of the two single-value classes, then the map; used in
  // both directions.
  template <class Archive>
  void serialize(Archive& ar, const unsigned) {
    ar.template register_type<NVIntegerFfs>();
    ar.template register_type<NVStringFfs>();
    serializeMap(ar);
  }
  template <class Archive>
  void serializeMap(Archive& ar);

  enum class Load { kLoaded, kMissing, kUnreadable, kNotAFile, kDamaged };
  // Reads one file into the store; an unreadable or damaged one, or one
  // that is not a regular file, is reported on standard error.
  Load load(const std::string& fileName);
  Load readWhole(const std::string& fileName, std::string& content);
  void finishCutOffFlush();
  void forgetBackupWithoutMainFile(const char* operation);

  void clear();
  bool writeFile(const std::string& text);
  void keepBackup();
  bool replaceUnreadableMainFile(const std::string& temporary);
  // Moves a file that could not be read to a free name of its own and says
  // so; false (reported) when it stays where it is.
  bool setAside(const char* operation, const std::string& name);
  bool syncFile(const std::string& name);
  void syncFolder();
  // Whether a file may be created, replaced or removed at the name: nothing
  // or a regular file stands there, and it is not what the main name leads
  // to. Anything else is said, with what follows for it ("nothing saved").
  bool isReplaceable(const char* operation, const std::string& name, const char* consequence) const;
  // Why nothing may be created, replaced or removed at the name ("<name> is
  // a FIFO, not a regular file", "<name> is what <file> leads to"); empty
  // when something may.
  std::string whyKept(const std::string& name) const;
  // Whether the main name is a symbolic link to the very file at the name.
  bool isWhereTheMainLinkLeads(const std::string& name) const;
  // makeFilePrivate; false (reported) when the file stays as it was.
  bool makePrivate(const char* operation, const std::string& name) const;
  // "NVTreeFfs::<operation>(<file>): <what> <name>: <error text>" on standard
  // error, for errno as it is.
  void report(const char* operation, const std::string& what, const std::string& name) const;
  void reportFailure(const char* operation, const std::string& what, const std::string& name,
                     const std::string& reason) const;
  // "NVTreeFfs::<operation>(<file>): <name> is <kind>, not a regular file:
  // <consequence>".
  void reportNotAFile(const char* operation, const std::string& name, const std::string& kind,
                      const char* consequence) const;
  // "NVTreeFfs::<operation>(<file>): <why>: <consequence>".
  void reportKept(const char* operation, const std::string& why, const char* consequence) const;
  std::string temporaryFile() const { return file_ + ".tmp"; }
  // The hard link of the main file that is renamed over the backup.
  std::string backupLinkFile() const { return backupFile_ + ".tmp"; }

  std::string file_;
  std::string backupFile_;
  NVMap nvMap_;
  QVPath nvWritePath_;
  // Found at restore, not yet set aside.
  bool mainUnreadable_ = false;
  bool backupUnreadable_ = false;
};

// The backup name of an NV tree file.
std::string nvBackupFileName(const std::string& file);
