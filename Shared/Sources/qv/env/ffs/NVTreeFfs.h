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
// Nothing at the main name is an empty store: the backup is read only when
// the main file is there and cannot be read or is damaged, and without a
// main file the backup is deleted at the next start or flush, whichever
// comes first. A reset to factory values removes what stands at the main
// name (a symbolic link there itself, never what it leads to), and first
// the temporary file and the backup, beside the main name and beside the
// file a link there led to, so no start after it, and no crash, can bring
// the values from before the reset back.
// A temporary file left by a crash is taken only when it is complete; a
// symbolic link at its name never is one (said and removed).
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
// missing (storage not mounted yet, a wrong target), said with the name
// that is missing; only a reset removes such a link. The store then runs
// on the backup (on nothing when the backup is not a regular file either),
// and each flush says that it saves nothing; in the backup's place no
// backup is kept, and in the temporary file's place nothing is saved.
//
// A symbolic link at the main name to a regular file is where the file is
// kept (on other storage, say): the store reads the file it leads to and a
// flush replaces that file, with the temporary file and the backup beside
// it under names made from its own, and the link stays. Should the link
// lead to the temporary file or the backup, that is neither removed nor
// replaced (said), and nothing is saved. A link that cannot be followed (a
// loop, a folder without access) is a file that cannot be read.
//
// A flush writes only into the very file the start read (by device and
// inode; through a link, the file at its end), or the one the last flush
// put in its place; where the start found nothing at the main name, it
// makes the file only in the very folder it looked in (by device and inode
// too), as it does when the main file goes meanwhile. A file that appeared
// since, or that the name, a link or a folder link on the way was turned
// to, or one on storage mounted over a folder on the way, holds values the
// store never saw, and such a folder is another store's place: nothing is
// written there (said, nothing saved).
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

#include "INVTree.h"
#include "NVBaseFfs.h"
#include "QVPath.h"
#include "RegularFile.h"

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
  // The main file (through a symbolic link: the file it leads to); when it
  // exists but cannot be read, is damaged or is not a regular file, the
  // backup. A missing main file is an empty store. False when the main
  // file could not be read or is damaged and no backup could be read;
  // entries read in full before the damage are kept then, rather than
  // losing every setting for one bad entry. A flush that a crash cut off is
  // finished first.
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

  // A reset to factory values: removes the temporary file, the backup and
  // the main file, so that the next start reads nothing from before; with a
  // symbolic link at the main name, also the temporary file and the backup
  // beside the file the start read through it (said when that file is no
  // longer where the link's path leads). A symbolic link at any of these
  // names is removed itself, never what it leads to (said for the main
  // name). Something other than a regular file at a name (or a link to
  // one) is never read and stays (said for the main name). False, with
  // why, when a name could not be removed: the values from before may then
  // be read again.
  bool resetToFactoryValues(std::string& failure);

 protected:
  // The two file operations whose failures decide how the backup is kept;
  // tests stand in a file system without hard links, one out of inodes, or a
  // crash between the steps of a flush.
  virtual int linkFile(const std::string& existing, const std::string& newName);
  virtual int renameFile(const std::string& from, const std::string& to);
  // Opens a regular file to load (openFileForReading); a descriptor, or -1
  // with errno. Tests stand in a file that exists but cannot be opened.
  virtual int openForReading(const std::string& name, bool followLink);
  // Removes a name for a reset (unlink); tests stand in one that cannot be
  // removed.
  virtual int removeFile(const std::string& name);

 private:
  typedef std::map<std::string, NVBaseFfs*> NVMap;

  // A file or folder by device and inode, as the same path may lead to
  // another one later (a folder link on the way turned, storage mounted
  // over a folder).
  struct FileIdentity {
    dev_t device;
    ino_t inode;
  };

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

  // The names one generation of the file is kept under, beside it.
  struct Names {
    explicit Names(const std::string& name);
    std::string file;
    std::string backup;
    std::string temporary;
    // The hard link of the file that is renamed over the backup.
    std::string backupLink;
    // The start-up check's file.
    std::string probe;
  };

  enum class Load { kLoaded, kMissing, kUnreadable, kNotAFile, kDamaged };
  // Reads one file into the store; an unreadable or damaged one, or one
  // that is not a regular file, is reported on standard error.
  Load load(const std::string& fileName);
  Load readWhole(const std::string& fileName, std::string& content);
  bool finishCutOffFlush(const FileKind& main);
  // Removes the symbolic link at the temporary name itself and says so.
  void removeLinkAtTemporary(const std::string& temporary, const FileKind& link);
  void forgetBackupWithoutMainFile(const char* operation);

  void clear();
  // Whether the path is one of the store's own names beside the main name
  // (the temporary file, the backup, the backup's link, the probe).
  bool isOwnName(const std::string& path) const;
  // Where a flush writes, from one look at the main name: beside the main
  // name, or beside the regular file a symbolic link there leads to. False,
  // with why, where nothing may be written.
  bool placeOfFlush(const FileKind& main, Names& place, std::string& why) const;
  // Whether the end of the links, as looked at, is the very file the start
  // read through them (or the last flush put in its place).
  bool isFileReadThrough(const FileKind& end) const;
  // Whether what stands at the main name, no link to a regular file, is
  // where the start looked: the very file it read there (or the last flush
  // put in its place), or no file in the very folder it looked in. False,
  // with why, where it is not.
  bool isWhereTheStartLooked(const FileKind& main, std::string& why) const;
  // Takes note of where the start looks for the main file.
  void noteWhereTheStartLooks(const FileKind& main);
  static FileIdentity identityOf(const struct stat& status);
  static bool isSame(const FileIdentity& identity, const struct stat& status);
  bool writeFile(const std::string& text);
  // Keeps the backup and gives the temporary file the file's name.
  bool replaceMainFile(const Names& place, const FileKind& main);
  // The temporary file, created anew; -1 (said) when it cannot be.
  int createTemporary(const std::string& temporary);
  void keepBackup(const Names& place, const FileKind& main);
  bool replaceUnreadableMainFile(const Names& place);
  // Moves a file that could not be read to a free name of its own and says
  // so; false (reported) when it stays where it is.
  bool setAside(const char* operation, const std::string& name);
  // <name>.unreadable, then <name>.unreadable<attempt>.
  static std::string setAsideName(const std::string& name, int attempt);
  // The reset removes what was set aside of the file, its backup and its
  // temporary file at place.
  bool removeSetAside(const Names& place, std::string& failure);
  bool syncFile(const std::string& name);
  // Syncs the folder that holds the name.
  void syncFolder(const std::string& name);
  // Removes the name for a reset unless something other than a regular
  // file or a symbolic link stands there; false, with why, when it stays.
  bool removeForReset(const std::string& name, const FileKind& kind, std::string& failure);
  // Removes the temporary file and the backup beside the file read through
  // a link at the main name; false, with why, when one stays.
  bool removeBesideFileReadThrough(std::string& failure);
  // " to <file>" or " to the missing <name>" for a symbolic link, empty for
  // one that cannot be followed.
  static std::string linkEndText(const FileKind& link);
  // Whether a file may be created, replaced or removed at the name, from a
  // look at it: nothing or a regular file stands there, or a link to one.
  // Anything else is said, with what follows for it ("nothing saved").
  bool isReplaceable(const char* operation, const std::string& name, const FileKind& kind,
                     const char* consequence) const;
  // Why nothing may be created, replaced or removed at the name ("<name> is
  // a FIFO, not a regular file"); empty when something may.
  static std::string whyKept(const std::string& name, const FileKind& kind);
  // Whether the main name is a symbolic link to the very file looked at.
  static bool leadsTo(const FileKind& main, const FileKind& other);
  // makeFilePrivate; false (reported) when the file stays as it was.
  bool makePrivate(const char* operation, const std::string& name) const;
  // The same for the regular file at the name, as just looked at (through
  // a link: the file at its end).
  bool makePrivate(const char* operation, const std::string& name, const FileKind& kind) const;
  bool saidWhenNotPrivate(const char* operation, const std::string& name,
                          const std::string& failure) const;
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

  std::string file_;
  std::string backupFile_;
  NVMap nvMap_;
  QVPath nvWritePath_;
  // The file a symbolic link at the main name led to when the store was
  // restored: the path the links gave, and the file. After each flush
  // through the link, the file it put in place. None when the main name was
  // no link to a regular file.
  struct ReadThrough {
    std::string path;
    FileIdentity file;
  };
  std::optional<ReadThrough> readThrough_;
  // Where the start looked without such a link: the regular file at the
  // main name (none when there was none; after each flush without a link,
  // the file it put in place), and the folder the main name is in (none
  // when it could not be looked at). A store that was never restored looked
  // at construction.
  std::optional<FileIdentity> mainFile_;
  std::optional<FileIdentity> mainFolder_;
  // Files found at restore that could not be read, not yet set aside.
  std::string unreadableFile_;
  std::string unreadableBackup_;
};

// The backup name of an NV tree file.
std::string nvBackupFileName(const std::string& file);
