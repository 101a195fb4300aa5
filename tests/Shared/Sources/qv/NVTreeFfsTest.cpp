#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "NVTreeFfs.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVIntegerTblColumnT.h"
#include "QVString.h"
#include "QVStringTblCol.h"
#include "QvTestSupport.h"
#include "TreeTestSupport.h"

namespace {
typedef QVIntegerTblColumnT<int> IntColumn;

// Values of every kind, standing alone (no tree needed to store them).
struct Sample {
  QVInteger integer{5, "integer", 0, 4, INT_MIN, INT_MAX};
  QVString words{"hello world", "words", 0, 0, 40};
  QVString empty{"", "empty", 0, 0, 40};
  QVTblEntry rows{3, "rows"};
  IntColumn column{7, "column", 0, 0, 100};
  QVStringTblCol strings{"x", "strings", 0, 0, 20};

  Sample() {
    column.init(rows);
    strings.init(rows);
  }

  // One entry of each kind and a second column of the first table class.
  void store(NVTreeFfs& nv) {
    nv.set(QVPath("11.10"), integer, 0);
    nv.set(QVPath("11.2"), words, 0);
    nv.set(QVPath("2.1"), empty, 0);
    column.set(9, 1u, false);
    nv.set(QVPath("5.i.2"), column, 1);
    nv.set(QVPath("5.i.3"), strings, 2);
    nv.set(QVPath("5.i.4"), column, 2);
  }
};

const char* const kSampleFile =
    "22 serialization::archive 18 0 0 6 0 0 0 5 11.10 0 1 0\n"
    "0 0 0 5 4 11.2 1 1 0\n"
    "1 11 hello world 3 2.1 1\n"
    "2 0  7 5.255.2 5 21 NVIntegerTblColumnFfs 1 0\n"
    "3 3 0 0 9 0 3 7 5.255.3 7 20 NVStringTblColumnFfs 1 0\n"
    "4 0 0 3 0 0  0  1 x 3 20 7 5.255.4 5\n"
    "5 3 0 0 0 7 3\n";

int storedInt(NVTreeFfs& store, const char* path, unsigned row = 0) {
  INVBase* nv = store.getNV(QVPath(path));
  int value = -12345;
  if (nv == nullptr || nv->get(value, row) != 0) ADD_FAILURE() << path << " row " << row;
  return value;
}

std::string storedText(NVTreeFfs& store, const char* path, unsigned row = 0) {
  INVBase* nv = store.getNV(QVPath(path));
  std::string value = "<none>";
  if (nv == nullptr || nv->get(value, row) != 0) ADD_FAILURE() << path << " row " << row;
  return value;
}

// Loads a file into a fresh store; the result and what went to stderr.
struct Load {
  bool ok;
  std::string err;
};
Load loadInto(NVTreeFfs& store, const std::string& file) {
  testing::internal::CaptureStderr();
  bool ok = store.restore(file);
  return {ok, testing::internal::GetCapturedStderr()};
}

mode_t modeOf(const std::string& file) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A store on a file system the test scripts: link fails with linkErrno
// (0: the real link), opening a file named in openErrno fails with its
// error and so does removing one named in removeErrno, beforeOpening (when
// set) runs with the name of each file just before it is opened to be
// read, and the process ends at once, as in a power cut, when it is about
// to rename the file named dieBeforeRenaming. modeAtRename holds each
// renamed file's mode as the rename began.
class ScriptedStore : public NVTreeFfs {
 public:
  using NVTreeFfs::NVTreeFfs;
  int linkErrno = 0;
  std::map<std::string, int> openErrno;
  std::function<void(const std::string&)> beforeOpening;
  std::string dieBeforeRenaming;
  std::map<std::string, mode_t> modeAtRename;
  // Removing a name here fails with its error.
  std::map<std::string, int> removeErrno;

 protected:
  int removeFile(const std::string& name) override {
    auto failing = removeErrno.find(name);
    if (failing == removeErrno.end()) return NVTreeFfs::removeFile(name);
    errno = failing->second;
    return -1;
  }
  int openForReading(const std::string& name, bool followLink) override {
    if (beforeOpening) beforeOpening(name);
    auto failing = openErrno.find(name);
    if (failing == openErrno.end()) return NVTreeFfs::openForReading(name, followLink);
    errno = failing->second;
    return -1;
  }
  int linkFile(const std::string& existing, const std::string& newName) override {
    if (linkErrno == 0) return NVTreeFfs::linkFile(existing, newName);
    errno = fileExists(existing) ? linkErrno : ENOENT;
    return -1;
  }
  int renameFile(const std::string& from, const std::string& to) override {
    if (from == dieBeforeRenaming) _exit(0);
    modeAtRename[from] = modeOf(from);
    return NVTreeFfs::renameFile(from, to);
  }
};

// Stores one integer under 6.1 and flushes.
void flushValue(NVTreeFfs& store, int value) {
  store.disable();
  QVInteger variable(value, "value", 0, 4, INT_MIN, INT_MAX);
  store.set(QVPath("6.1"), variable, 0);
  store.flush();
}

// Stores one text under path and flushes.
void flushText(NVTreeFfs& store, const char* path, const std::string& text) {
  store.disable();
  QVString variable(text, "text", 0, 0, 40);
  store.set(QVPath(path), variable, 0);
  store.flush();
}

// Whether a file in the folder or below holds the text.
bool folderHolds(const std::string& folder, const std::string& text) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && readFile(entry.path()).find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The line a start writes for a file it cannot read.
std::string cannotRead(const std::string& file, const std::string& name, int error) {
  return "NVTreeFfs::restore(" + file + "): cannot read " + name + ": " + strerror(error) + "\n";
}

// The line a flush writes for a file it set aside.
std::string keptAs(const std::string& file, const std::string& name, const std::string& aside) {
  return "NVTreeFfs::flush(" + file + "): kept the unreadable " + name + " as " + aside + "\n";
}

// KEEPME under 6.3.7.10 in the main file, BACKUPVALUE in its backup.
void keepMeOverABackup(const std::string& file) {
  NVTreeFfs older(file);
  flushText(older, "6.3.7.10", "BACKUPVALUE");
  flushText(older, "6.3.7.10", "KEEPME");
}

// A start that restores its store without a word.
void restoreSilently(NVTreeFfs& store) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(store.restore());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The sample as the main file and "older generation" as its backup; the
// main file's name.
std::string sampleWithOlderBackup(const TempFolder& folder) {
  const std::string file = folder.file("nvtree.txt");
  writeFile(file, kSampleFile);
  writeFile(nvBackupFileName(file), "older generation");
  return file;
}
}  // namespace

TEST(NVTreeFfs, BackupNameHasTwoBeforeTheLastDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"nvtree.txt", "nvtree2.txt"},
      {"nvtree", "nvtree2"},
      {"a.b.c", "a.b2.c"},
      {"conf.d/nvtree", "conf2.d/nvtree"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nvBackupFileName(c.first), c.second);
    EXPECT_EQ(NVTreeFfs(c.first).backupFile(), c.second);
  }
}

TEST(NVTreeFfs, StoredValuesAnswerOnlyForTheirKind) {
  NVIntegerFfs integer(4);
  NVStringFfs text;
  NVIntegerTblColumnFfs column(3);
  NVStringTblColumnFfs strings(2, 16);
  int value = 0;
  std::string words;
  char bytes[2];
  const unsigned char raw[1] = {1};
  EXPECT_EQ(integer.get(value), 0);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(integer.set(-9, 0u), 0);
  EXPECT_EQ(integer.get(value, 0u), 0);
  EXPECT_EQ(value, -9);
  EXPECT_EQ(integer.get(words), -1);
  EXPECT_EQ(integer.set(std::string("x")), -1);
  EXPECT_EQ(integer.get(bytes, 2, 0), 0u);
  EXPECT_EQ(integer.set(raw, 1, 0), -1);
  EXPECT_EQ(text.set(std::string("two words")), 0);
  EXPECT_EQ(text.get(words, 0u), 0);
  EXPECT_EQ(words, "two words");
  EXPECT_EQ(text.get(value), -1);
  EXPECT_EQ(column.set(8, 2u), 0);
  EXPECT_EQ(column.get(value, 2u), 0);
  EXPECT_EQ(value, 8);
  EXPECT_EQ(column.get(value, 3u), -1);
  EXPECT_EQ(column.set(1, 3u), -1);
  EXPECT_EQ(column.get(value), -1);
  EXPECT_EQ(strings.set(std::string("b"), 1u), 0);
  EXPECT_EQ(strings.get(words, 1u), 0);
  EXPECT_EQ(words, "b");
  EXPECT_EQ(strings.get(words, 2u), -1);

  struct Shape {
    const INVBase& value;
    int type;
    unsigned size;
    unsigned rows;
  };
  const Shape shapes[] = {
      {integer, 0, 4, 1}, {text, 1, 9, 1}, {column, 0, 4, 3}, {strings, 1, 16, 2}};
  for (const Shape& s : shapes) {
    EXPECT_EQ(s.value.type(), s.type);
    EXPECT_EQ(s.value.size(), s.size);
    EXPECT_EQ(s.value.size(5u), s.size);
    EXPECT_EQ(s.value.tblSize(), s.rows);
  }

  ChildResult r = runInChild([] {
    NVIntegerFfs single(1);
    int out;
    single.get(out, 1u);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(withoutLineNumbers(r.err),
            plainReport("Shared/Sources/qv/env/ffs/NVBaseFfs.cpp", "index==0"));
}

TEST(NVTreeFfs, WritesTheArchiveLayout) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  NVTreeFfs empty(file);
  empty.flush();
  EXPECT_EQ(readFile(file), "22 serialization::archive 18 0 0 0 0\n");

  Sample sample;
  NVTreeFfs store(file);
  sample.store(store);
  // Each set flushed (no nvWrite variable): the file is current.
  EXPECT_EQ(readFile(file), kSampleFile);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(store.backupFile()), 0600u);
  EXPECT_FALSE(fileExists(file + ".tmp"));
}

// The flush formats the archive itself; it must be what the serialization
// library writes, byte for byte, whatever classes come first and however the
// values look.
TEST(NVTreeFfs, FlushWritesTheLibrarysArchiveByteForByte) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  NVTreeFfs empty(file);
  EXPECT_EQ(empty.archiveText(), empty.libraryArchiveText());
  Sample sample;
  NVTreeFfs sampled(file);
  sampled.disable();
  sample.store(sampled);
  EXPECT_EQ(sampled.archiveText(), sampled.libraryArchiveText());

  const std::string oddTexts[] = {"", " ", "two  blanks", "line\nbreak", std::string("nul\0in", 6),
                                  "\xff\x01", std::string(300, 'w')};
  const int oddNumbers[] = {0, -1, 7, INT_MIN, INT_MAX, 1000000};
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    NVTreeFfs store(file);
    store.disable();
    QVTblEntry rows{static_cast<unsigned char>(2 + round % 5), "rows"};
    IntColumn column{0, "column", 0, INT_MIN, INT_MAX};
    QVStringTblCol strings{"", "strings", 0, 0, 400};
    column.init(rows);
    strings.init(rows);
    const int entries = static_cast<int>(random() % 30);
    for (int i = 0; i < entries; ++i) {
      const std::string path = std::to_string(random() % 12) + "." + std::to_string(random() % 12);
      const int number = oddNumbers[random() % 6];
      const std::string& text = oddTexts[random() % 7];
      switch (random() % 4) {
        case 0: {
          QVInteger integer(number, "integer", 0, 4, INT_MIN, INT_MAX);
          store.set(QVPath(path), integer, 0);
          break;
        }
        case 1: {
          QVString words(text, "words", 0, 0, 400);
          store.set(QVPath(path), words, 0);
          break;
        }
        case 2: {
          const unsigned row = static_cast<unsigned>(random() % rows.tblSize());
          column.set(number, row, false);
          store.set(QVPath(path), column, row);
          break;
        }
        default: {
          const unsigned row = static_cast<unsigned>(random() % rows.tblSize());
          strings.set(text, row, false);
          store.set(QVPath(path), strings, row);
          break;
        }
      }
    }
    ASSERT_EQ(store.archiveText(), store.libraryArchiveText()) << "round " << round;
  }
}

TEST(NVTreeFfs, RoundTripReadsBackAndRewritesByteForByte) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  writeFile(file, kSampleFile);
  NVTreeFfs store(file);
  Load load = loadInto(store, file);
  EXPECT_TRUE(load.ok);
  EXPECT_EQ(load.err, "");
  EXPECT_EQ(storedInt(store, "11.10"), 5);
  EXPECT_EQ(storedText(store, "11.2"), "hello world");
  EXPECT_EQ(storedText(store, "2.1"), "");
  EXPECT_EQ(storedInt(store, "5.255.2", 1), 9);
  EXPECT_EQ(storedInt(store, "5.255.4", 2), 7);
  EXPECT_EQ(storedText(store, "5.255.3", 2), "x");
  EXPECT_EQ(storedText(store, "5.255.3", 0), "");
  EXPECT_EQ(store.getNV(QVPath("5.255.3"))->size(), 20u);
  EXPECT_EQ(store.getNV(QVPath("5.255.2"))->tblSize(), 3u);
  EXPECT_EQ(store.getNV(QVPath("5.255.5")), nullptr);

  store.flush();
  EXPECT_EQ(readFile(file), kSampleFile);
  EXPECT_EQ(readFile(store.backupFile()), kSampleFile);
}

TEST(NVTreeFfs, OlderArchiveVersionsAreRead) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  // Library version 3 wrote collections without item versions.
  writeFile(file,
            "22 serialization::archive 3 0 0 2 0 0 5 11.10 0 1 0\n"
            "0 0 0 5 4 11.2 1 1 0\n"
            "1 11 hello world\n");
  NVTreeFfs store(file);
  EXPECT_TRUE(loadInto(store, file).ok);
  EXPECT_EQ(storedInt(store, "11.10"), 5);
  EXPECT_EQ(storedText(store, "11.2"), "hello world");
}

// Removing the main file is how the store is reset to factory values: the
// backup must not bring the old values back.
// A path whose folder takes new files can be written; one under a regular
// file (which no permission lets anyone write, root included) cannot, and the
// failure names the system's error text. The probe leaves nothing behind.
TEST(NVTreeFfs, CanWriteTellsAtStartWhetherAFlushCouldCreateItsFile) {
  TempFolder folder;
  std::string failure;
  EXPECT_TRUE(NVTreeFfs(folder.file("nvtree.txt")).canWrite(failure));
  EXPECT_EQ("", failure);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  writeFile(folder.file("plain"), "not a folder");
  const std::string under = folder.file("plain") + "/nvtree.txt";
  EXPECT_FALSE(NVTreeFfs(under).canWrite(failure));
  EXPECT_EQ(under + ".probe: Not a directory", failure);
}

TEST(NVTreeFfs, MissingMainFileIsAnEmptyStoreEvenWithABackup) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  NVTreeFfs store(file);
  writeFile(store.backupFile(), kSampleFile);
  restoreSilently(store);
  EXPECT_EQ(store.getNV(QVPath("11.10")), nullptr);
  // The backup is of no generation the store goes on from: a later fallback
  // to it would bring the old values back.
  EXPECT_FALSE(fileExists(store.backupFile()));

  // A flush killed while writing left its temporary file beside the main
  // file; the main file is read, and the stale temporary file cannot later
  // pass for the remains of a flush once the main file is removed.
  writeFile(file, kSampleFile);
  writeFile(file + ".tmp", std::string(kSampleFile).substr(0, 60));
  NVTreeFfs beforeReset(file);
  EXPECT_TRUE(beforeReset.restore());
  EXPECT_EQ(storedInt(beforeReset, "11.10"), 5);
  EXPECT_FALSE(fileExists(file + ".tmp"));
  std::remove(file.c_str());
  NVTreeFfs afterReset(file);
  EXPECT_TRUE(afterReset.restore());
  EXPECT_EQ(afterReset.getNV(QVPath("11.10")), nullptr);
}

// Without hard links the old main file is moved to the backup before the new
// file takes its name; a crash between the two leaves no main file. So it
// does through a symbolic link at the main name (settings on storage
// without hard links), beside the file the link leads to.
TEST(NVTreeFfs, FlushCutOffWithoutHardLinksIsCompletedAtTheNextStart) {
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "through a link" : "the main file");
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    ASSERT_EQ(mkdir(folder.file("store").c_str(), 0755), 0);
    const std::string written = throughLink ? folder.file("store/nvtree.txt") : file;
    ScriptedStore first(written);
    first.linkErrno = EPERM;
    flushValue(first, 1);
    if (throughLink) {
      ASSERT_EQ(symlink("store/nvtree.txt", file.c_str()), 0);
    }
    ChildResult cut = runInChild([&file, &written] {
      ScriptedStore second(file);
      second.restore();
      second.linkErrno = EPERM;
      second.dieBeforeRenaming = written + ".tmp";
      flushValue(second, 2);
    });
    ASSERT_TRUE(cut.exited);
    ASSERT_FALSE(fileExists(written));

    NVTreeFfs store(file);
    restoreSilently(store);
    EXPECT_EQ(storedInt(store, "6.1"), 2);
    NVTreeFfs backup(nvBackupFileName(written));
    EXPECT_TRUE(backup.restore());
    EXPECT_EQ(storedInt(backup, "6.1"), 1);
    EXPECT_FALSE(fileExists(written + ".tmp"));
    EXPECT_EQ(std::filesystem::is_symlink(file), throughLink);
  }
}

// A reset to factory values removes the main file; the first flush after it
// may be cut off anywhere while writing its temporary file. Only a complete
// temporary file becomes the main file, and the values from before the reset
// never come back.
TEST(NVTreeFfs, FlushCutOffAfterAResetNeverBringsBackTheOldValues) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  const std::string complete = kSampleFile;
  struct Case {
    const char* what;
    std::string temporary;
    bool taken;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"header only", complete.substr(0, 30), false},
      {"cut inside an entry", complete.substr(0, complete.size() / 2), false},
      {"cut in the last number", complete.substr(0, complete.size() - 2) + "\n", false},
      {"all but the last line end", complete.substr(0, complete.size() - 1), false},
      {"complete", complete, true},
  };
  for (const Case& c : cases) {
    {
      NVTreeFfs old(file);
      flushValue(old, 1);
      flushValue(old, 2);
    }
    std::remove(file.c_str());  // the reset
    writeFile(file + ".tmp", c.temporary);

    NVTreeFfs store(file);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(store.restore()) << c.what;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(store.getNV(QVPath("6.1")), nullptr) << c.what;
    EXPECT_EQ(store.getNV(QVPath("11.10")) != nullptr, c.taken) << c.what;
    EXPECT_EQ(fileExists(file), c.taken) << c.what;
    EXPECT_FALSE(fileExists(file + ".tmp")) << c.what;
    // A flush removes the backup before it writes a temporary file where
    // there is no main file, so one that is complete never meets the old
    // backup; one cut off may.
    if (!c.taken) {
      EXPECT_FALSE(fileExists(store.backupFile())) << c.what;
    }
    std::remove(file.c_str());
  }
}

// The bounded form of a long run of power cuts after a reset: each round
// resets (the main file removed, the backup holding the old values), starts
// a process that restores and saves new values over and over, and kills it at
// a random moment, mostly inside its first flushes. The next start finds the
// new values or none, never the old ones, and its own files agree.
TEST(NVTreeFfs, KilledFlushesAfterAResetNeverBringBackTheOldValues) {
  constexpr int kEntries = 300;
  constexpr int kRounds = 40;
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  auto storeValues = [](NVTreeFfs& store, const std::string& password) {
    QVString text(password, "password", 0, 0, 100);
    for (int i = 0; i < kEntries; ++i) store.set(QVPath("7." + std::to_string(i)), text, 0);
  };
  // "old", "new" or "none" for what a start finds; anything else is wrong.
  auto startFinds = [](const std::string& name) -> std::string {
    NVTreeFfs store(name);
    testing::internal::CaptureStderr();
    store.restore();
    testing::internal::GetCapturedStderr();
    std::string first;
    for (int i = 0; i < kEntries; ++i) {
      INVBase* nv = store.getNV(QVPath("7." + std::to_string(i)));
      std::string value = "none";
      if (nv != nullptr && nv->get(value) != 0) return "unreadable";
      if (i == 0) first = value;
      if (value != first) return "mixed";
    }
    return first.rfind("new", 0) == 0 ? "new" : first;
  };
  auto newFlushes = [&](const std::string& name) {
    NVTreeFfs store(name);
    store.restore();
    store.disable();
    for (int generation = 0;; ++generation) {
      storeValues(store, "new" + std::to_string(generation));
      store.flush();
    }
  };

  // The kills aim at the moment the first new file appears: the window
  // widens after a kill that came before it and narrows after one that came
  // after, so that both kinds keep coming on a fast or a slow machine.
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  long windowUs = 2000;
  int killedBeforeAFile = 0;
  for (int round = 0; round < kRounds; ++round) {
    {
      NVTreeFfs old(file);
      old.disable();
      storeValues(old, "old");
      old.flush();
      old.flush();
    }
    std::remove(file.c_str());  // the reset
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) newFlushes(file);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * windowUs + 1)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    const std::string found = startFinds(file);
    ASSERT_TRUE(found == "new" || found == "none") << found << " round " << round << " seed " << seed;
    if (found == "none") {
      ++killedBeforeAFile;
      windowUs = windowUs * 5 / 4 + 1;
    } else {
      windowUs = windowUs * 4 / 5;
    }
    // After this start, the backup (when there is one) is no older.
    if (fileExists(nvBackupFileName(file))) {
      const std::string backup = startFinds(nvBackupFileName(file));
      ASSERT_TRUE(backup == "new") << backup << " round " << round << " seed " << seed;
    }
  }
  // The kills fell both before and after a first complete flush.
  EXPECT_GT(killedBeforeAFile, 0) << "seed " << seed;
  EXPECT_LT(killedBeforeAFile, kRounds) << "seed " << seed;
}

TEST(NVTreeFfs, DamagedMainFileFallsBackToTheBackupOrFails) {
  struct Case {
    const char* what;
    const char* backup;  // null: none
    bool ok;
    size_t messages;
  };
  const Case cases[] = {
      {"good backup", kSampleFile, true, 1},
      {"no backup", nullptr, false, 1},
      {"damaged backup", "not an archive", false, 2},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    NVTreeFfs store(file);
    // Cut inside the fourth entry.
    writeFile(file, std::string(kSampleFile).substr(0, 120));
    if (c.backup) writeFile(store.backupFile(), c.backup);
    testing::internal::CaptureStderr();
    EXPECT_EQ(store.restore(), c.ok) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Exception in NVTree::restore(" + file + "): ", 0), 0u) << c.what << err;
    EXPECT_EQ(static_cast<size_t>(std::count(err.begin(), err.end(), '\n')), c.messages)
        << c.what << err;
    if (c.messages == 2) {
      EXPECT_NE(err.find("Exception in NVTree::restore(" + store.backupFile() + "): "),
                std::string::npos)
          << c.what;
    }
    if (c.ok) {
      EXPECT_EQ(storedInt(store, "5.255.4", 2), 7) << c.what;
    }
    // Entries read in full before the damage are kept.
    EXPECT_EQ(storedInt(store, "11.10"), 5) << c.what;
    EXPECT_EQ(storedText(store, "11.2"), "hello world") << c.what;
  }
}

// A main file that exists but cannot be read marks no reset: the start says
// why, and the first flush keeps the file under a name of its own instead of
// writing over it, so what it holds is still in the folder after two starts.
TEST(NVTreeFfs, UnreadableMainFileIsSaidAndKeptThroughTwoStarts) {
  struct Case {
    const char* what;
    int error;            // the open fails with it
    const char* earlier;  // what a file set aside before holds; null: none
  };
  const Case cases[] = {
      {"another owner's", EACCES, nullptr},
      {"out of descriptors", EMFILE, nullptr},
      {"an I/O error, after an earlier one", EIO, "EARLIER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    {
      NVTreeFfs before(file);
      flushText(before, "6.3.7.10", "KEEPME");
    }
    std::string aside = file + ".unreadable";
    if (c.earlier != nullptr) {
      writeFile(aside, c.earlier);
      aside += "1";
    }

    ScriptedStore first(file);
    first.openErrno[file] = c.error;
    testing::internal::CaptureStderr();
    first.restore();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), cannotRead(file, file, c.error));
    EXPECT_EQ(first.getNV(QVPath("6.3.7.10")), nullptr);
    testing::internal::CaptureStderr();
    flushText(first, "6.3.7.11", "FIRST");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), keptAs(file, file, aside));

    NVTreeFfs second(file);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(second.restore());
    flushText(second, "6.3.7.12", "SECOND");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(storedText(second, "6.3.7.11"), "FIRST");

    EXPECT_TRUE(folderHolds(folder.path(), "KEEPME"));
    EXPECT_TRUE(fileExists(aside));
    if (c.earlier != nullptr) {
      EXPECT_EQ(readFile(file + ".unreadable"), c.earlier);
    }
  }
}

// As it happens on a device: the main file belongs to another user and is
// private to it, in a folder the program may write. The starts run as an
// unprivileged user (dropped to when the test runs as root). A root that
// cannot become another user (in a user namespace that maps no other user)
// cannot run it.
TEST(NVTreeFfs, AnotherUsersPrivateMainFileSurvivesTwoStarts) {
  constexpr uid_t kUnprivileged = 65534;
  constexpr int kCannotChangeUser = 3;
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  {
    NVTreeFfs owner(file);
    flushText(owner, "6.3.7.10", "KEEPME");
  }
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  const bool root = geteuid() == 0;
  if (!root) {
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
  }
  ChildResult starts = runInChild([&file, root] {
    if (root && (setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0)) {
      _exit(kCannotChangeUser);
    }
    for (const char* value : {"FIRST", "SECOND"}) {
      NVTreeFfs store(file);
      store.restore();
      flushText(store, "6.3.7.11", value);
    }
  });
  ASSERT_TRUE(starts.exited);
  if (starts.exitStatus == kCannotChangeUser) {
    GTEST_SKIP() << "root here cannot become user " << kUnprivileged
                 << " (setuid fails: a user namespace that maps no other user)";
  }
  EXPECT_EQ(starts.exitStatus, 0);
  EXPECT_EQ(starts.err, cannotRead(file, file, EACCES) + keptAs(file, file, file + ".unreadable"));
  EXPECT_TRUE(folderHolds(folder.path(), "KEEPME"));
}

// The backup goes by the same rule: read when the main file cannot be read
// or is damaged, said when it cannot be read itself, and then kept under a
// name of its own rather than replaced by a later flush. A good backup
// behind a main file that cannot be read is read and kept: no reset.
TEST(NVTreeFfs, BackupFollowsTheSameRuleForUnreadableFiles) {
  struct Case {
    const char* what;
    bool mainUnreadable;  // else damaged
    bool backupUnreadable;
  };
  const Case cases[] = {
      {"unreadable main file, good backup", true, false},
      {"unreadable main file and backup", true, true},
      {"damaged main file, unreadable backup", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    const std::string backup = nvBackupFileName(file);
    keepMeOverABackup(file);
    if (!c.mainUnreadable) writeFile(file, readFile(file).substr(0, 40));

    ScriptedStore store(file);
    if (c.mainUnreadable) store.openErrno[file] = EACCES;
    if (c.backupUnreadable) store.openErrno[backup] = EIO;
    testing::internal::CaptureStderr();
    EXPECT_EQ(store.restore(), !c.backupUnreadable);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string mainSaid = c.mainUnreadable ? cannotRead(file, file, EACCES)
                                                  : "Exception in NVTree::restore(" + file + "): ";
    EXPECT_EQ(err.rfind(mainSaid, 0), 0u) << err;
    const std::string backupSaid = c.backupUnreadable ? cannotRead(file, backup, EIO) : "";
    EXPECT_EQ(err.substr(err.size() - backupSaid.size()), backupSaid) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.backupUnreadable ? 2 : 1) << err;
    EXPECT_TRUE(fileExists(backup));
    if (!c.backupUnreadable) {
      EXPECT_EQ(storedText(store, "6.3.7.10"), "BACKUPVALUE");
    }

    testing::internal::CaptureStderr();
    flushText(store, "6.3.7.13", "ONE");
    flushText(store, "6.3.7.13", "TWO");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              (c.mainUnreadable ? keptAs(file, file, file + ".unreadable") : "") +
                  (c.backupUnreadable ? keptAs(file, backup, backup + ".unreadable") : ""));
    EXPECT_TRUE(folderHolds(folder.path(), "BACKUPVALUE"));
    if (c.mainUnreadable) {
      EXPECT_NE(readFile(file + ".unreadable").find("KEEPME"), std::string::npos);
    }
    if (c.backupUnreadable) {
      EXPECT_NE(readFile(backup + ".unreadable").find("BACKUPVALUE"), std::string::npos);
    }
    NVTreeFfs reread(file);
    EXPECT_TRUE(reread.restore());
    EXPECT_EQ(storedText(reread, "6.3.7.13"), "TWO");
    NVTreeFfs previous(backup);
    EXPECT_TRUE(previous.restore(backup));
    EXPECT_EQ(storedText(previous, "6.3.7.13"), "ONE");
  }
}

// A power cut after the unreadable main file went aside and before the new
// file took the main name: no main file here is no reset. The next start
// finishes the flush and keeps the backup.
TEST(NVTreeFfs, FlushCutOffAfterSettingAsideIsCompletedAtTheNextStart) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  keepMeOverABackup(file);
  ChildResult cut = runInChild([&file] {
    ScriptedStore first(file);
    first.openErrno[file] = EIO;
    first.dieBeforeRenaming = file + ".tmp";
    first.restore();
    flushText(first, "6.3.7.11", "FIRST");
  });
  ASSERT_TRUE(cut.exited);
  ASSERT_FALSE(fileExists(file));

  NVTreeFfs store(file);
  restoreSilently(store);
  EXPECT_EQ(storedText(store, "6.3.7.10"), "BACKUPVALUE");
  EXPECT_EQ(storedText(store, "6.3.7.11"), "FIRST");
  NVTreeFfs backup(nvBackupFileName(file));
  EXPECT_TRUE(backup.restore());
  EXPECT_EQ(storedText(backup, "6.3.7.10"), "BACKUPVALUE");
  EXPECT_NE(readFile(file + ".unreadable").find("KEEPME"), std::string::npos);
}

// With every name for setting it aside taken, the unreadable main file stays
// where it is: the flush writes nothing over it and says so, and the values
// wait in memory for a flush that can.
TEST(NVTreeFfs, UnreadableMainFileThatCannotGoAsideIsNotWrittenOver) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  {
    NVTreeFfs older(file);
    flushText(older, "6.3.7.10", "KEEPME");
  }
  std::vector<std::string> taken = {file + ".unreadable"};
  for (int n = 1; n < 10; ++n) taken.push_back(file + ".unreadable" + std::to_string(n));
  for (const std::string& name : taken) writeFile(name, "EARLIER");

  ScriptedStore store(file);
  store.openErrno[file] = EIO;
  testing::internal::CaptureStderr();
  store.restore();
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  flushText(store, "6.3.7.11", "FIRST");
  const std::string refused =
      "NVTreeFfs::flush(" + file + "): cannot set aside the unreadable " + file + ": ";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), refused + strerror(EEXIST) + "\n");
  EXPECT_NE(readFile(file).find("KEEPME"), std::string::npos);
  EXPECT_FALSE(fileExists(file + ".tmp"));

  std::remove(taken[4].c_str());
  testing::internal::CaptureStderr();
  store.flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), keptAs(file, file, taken[4]));
  EXPECT_NE(readFile(taken[4]).find("KEEPME"), std::string::npos);
  NVTreeFfs reread(file);
  EXPECT_TRUE(reread.restore());
  EXPECT_EQ(storedText(reread, "6.3.7.11"), "FIRST");
}

// A main file that could not be read and is gone by the first flush leaves
// nothing to keep: the flush writes the new file without a word.
TEST(NVTreeFfs, UnreadableMainFileGoneBeforeTheFlushLeavesNothingToKeep) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  writeFile(file, kSampleFile);
  ScriptedStore store(file);
  store.openErrno[file] = EACCES;
  testing::internal::CaptureStderr();
  store.restore();
  testing::internal::GetCapturedStderr();
  std::remove(file.c_str());
  testing::internal::CaptureStderr();
  flushText(store, "6.3.7.11", "FIRST");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  NVTreeFfs reread(file);
  EXPECT_TRUE(reread.restore());
  EXPECT_EQ(storedText(reread, "6.3.7.11"), "FIRST");
}

// The file holds passwords: a main file written by another hand with wider
// access must not keep it as the backup.
TEST(NVTreeFfs, OldMainFileIsMadePrivateBeforeItBecomesTheBackup) {
  for (int linkErrno : {0, EPERM}) {
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    writeFile(file, kSampleFile);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ScriptedStore store(file);
    store.linkErrno = linkErrno;
    flushValue(store, 3);
    EXPECT_EQ(readFile(store.backupFile()), kSampleFile) << linkErrno;
    EXPECT_EQ(modeOf(store.backupFile()), 0600u) << linkErrno;
    EXPECT_EQ(modeOf(file), 0600u) << linkErrno;
  }
}

// Whatever the store keeps of a file it could not read holds what that file
// held, passwords too: it is private to its owner before it shows under its
// new name, however open the file was.
TEST(NVTreeFfs, AFileSetAsideIsPrivateBeforeItTakesItsNewName) {
  enum class Kept { kMainFile, kBackup, kTemporaryFile };
  const std::pair<Kept, const char*> cases[] = {{Kept::kMainFile, "main file"},
                                                {Kept::kBackup, "backup"},
                                                {Kept::kTemporaryFile, "temporary file"}};
  for (const auto& [kept, what] : cases) {
    SCOPED_TRACE(what);
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    keepMeOverABackup(file);
    std::string unreadable = file;
    if (kept == Kept::kBackup) {
      unreadable = nvBackupFileName(file);
      writeFile(file, readFile(file).substr(0, 40));  // damaged: the backup is read
    } else if (kept == Kept::kTemporaryFile) {
      unreadable = file + ".tmp";  // a flush cut off after the old main file went
      ASSERT_EQ(rename(file.c_str(), unreadable.c_str()), 0);
    }
    const std::string held = readFile(unreadable);
    // Others may read it, its owner may not.
    ASSERT_EQ(chmod(unreadable.c_str(), 0044), 0);

    ScriptedStore store(file);
    store.openErrno[unreadable] = EACCES;
    testing::internal::CaptureStderr();
    store.restore();
    flushText(store, "6.3.7.11", "FIRST");
    testing::internal::GetCapturedStderr();

    const std::string aside = unreadable + ".unreadable";
    EXPECT_EQ(readFile(aside), held);
    EXPECT_EQ(modeOf(aside), 0600u);
    EXPECT_EQ(store.modeAtRename[unreadable], 0600u);
  }
}

// A symbolic link at the main name to a file elsewhere (settings kept on
// other storage), directly or through more links: the store reads that
// file, a save replaces it with the temporary file and the backup beside it,
// made private, and every link stays. While the file is gone, a save says
// that it saves nothing; the values wait in memory for the file to return.
TEST(NVTreeFfs, ASaveThroughALinkAtTheMainNameWritesWhereItLeadsAndKeepsTheLink) {
  for (const bool chain : {false, true}) {
    SCOPED_TRACE(chain ? "a chain of links" : "one link");
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    const std::string target = folder.file("store/nvtree.txt");
    ASSERT_EQ(mkdir(folder.file("store").c_str(), 0755), 0);
    writeFile(target, kSampleFile);
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    const char* const linkText = chain ? "hop" : "store/nvtree.txt";
    if (chain) {
      ASSERT_EQ(symlink("store/nvtree.txt", folder.file("hop").c_str()), 0);
    }
    ASSERT_EQ(symlink(linkText, file.c_str()), 0);

    NVTreeFfs store(file);
    restoreSilently(store);
    EXPECT_EQ(storedInt(store, "11.10"), 5);
    testing::internal::CaptureStderr();
    flushValue(store, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::filesystem::read_symlink(file), linkText);
    EXPECT_EQ(readFile(nvBackupFileName(target)), kSampleFile);
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(modeOf(nvBackupFileName(target)), 0600u);
    EXPECT_FALSE(fileExists(nvBackupFileName(file)));
    EXPECT_FALSE(fileExists(file + ".tmp"));
    EXPECT_FALSE(fileExists(target + ".tmp"));
    NVTreeFfs reread(file);
    restoreSilently(reread);
    EXPECT_EQ(storedInt(reread, "6.1"), 3);

    // The storage goes and comes back while the device runs.
    ASSERT_EQ(rename(folder.file("store").c_str(), folder.file("away").c_str()), 0);
    testing::internal::CaptureStderr();
    flushValue(store, 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "NVTreeFfs::flush(" + file + "): " + file + " is a symbolic link to the missing " +
                  folder.file("store/nvtree.txt") + ", not a regular file: nothing saved\n");
    ASSERT_EQ(rename(folder.file("away").c_str(), folder.file("store").c_str()), 0);
    testing::internal::CaptureStderr();
    flushValue(store, 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::filesystem::read_symlink(file), linkText);
    NVTreeFfs returned(file);
    restoreSilently(returned);
    EXPECT_EQ(storedInt(returned, "6.1"), 5);
  }
}

// A file the start did not read holds values the store never saw: one that
// appears at the end of a link whose target was missing (storage mounted
// late), or that the link was turned to, is not written over.
TEST(NVTreeFfs, AFileTheStartDidNotReadIsNotWrittenOverThroughTheLink) {
  enum class Change { kTargetAppears, kLinkTurned };
  for (const Change change : {Change::kTargetAppears, Change::kLinkTurned}) {
    SCOPED_TRACE(change == Change::kTargetAppears ? "target appears" : "link turned");
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    const std::string late = folder.file("late.txt");
    keepMeOverABackup(file);
    if (change == Change::kTargetAppears) {
      ASSERT_EQ(std::remove(file.c_str()), 0);
      ASSERT_EQ(symlink("late.txt", file.c_str()), 0);
    }
    NVTreeFfs store(file);
    testing::internal::CaptureStderr();
    store.restore();
    testing::internal::GetCapturedStderr();
    writeFile(late, kSampleFile);
    if (change == Change::kLinkTurned) {
      ASSERT_EQ(std::remove(file.c_str()), 0);
      ASSERT_EQ(symlink("late.txt", file.c_str()), 0);
    }

    testing::internal::CaptureStderr();
    flushText(store, "6.3.7.11", "FIRST");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "NVTreeFfs::flush(" + file + "): " + file + " leads to " + late +
                  ", which was not read at start: nothing saved\n");
    EXPECT_EQ(readFile(late), kSampleFile);
    EXPECT_EQ(std::filesystem::read_symlink(file), "late.txt");
  }
}

namespace {
// How the folder "cur" comes to lead to another storage: a folder link
// turned, or the storage itself put in the folder's place (as a mount over
// it would).
enum class Change { kFolderLinkTurned, kFolderReplaced };

// Two storages, sA and sB, and the folder cur that leads to one of them.
class TwoStorages {
 public:
  TwoStorages(const TempFolder& folder, Change change) : folder_(folder), change_(change) {
    EXPECT_EQ(mkdir(folder.file("sA").c_str(), 0755), 0);
    EXPECT_EQ(mkdir(folder.file("sB").c_str(), 0755), 0);
  }
  const char* what() const {
    return change_ == Change::kFolderLinkTurned ? "folder link turned" : "folder replaced";
  }
  void leadTo(const std::string& storage) const {
    if (change_ == Change::kFolderLinkTurned) {
      // In one step, as a link is turned on a device.
      const std::string turned = folder_.file("cur.new");
      ASSERT_EQ(symlink(storage.c_str(), turned.c_str()), 0);
      ASSERT_EQ(rename(turned.c_str(), folder_.file("cur").c_str()), 0);
      return;
    }
    const std::string away = storage == "sA" ? "sB" : "sA";
    if (fileExists(folder_.file("cur"))) {
      ASSERT_EQ(rename(folder_.file("cur").c_str(), folder_.file(away).c_str()), 0);
    }
    ASSERT_EQ(rename(folder_.file(storage).c_str(), folder_.file("cur").c_str()), 0);
  }
  // Where the name in the storage is now.
  std::string file(const std::string& storage, const std::string& name) const {
    const bool inPlace = change_ == Change::kFolderReplaced && !fileExists(folder_.file(storage));
    return folder_.file((inPlace ? "cur/" : storage + "/") + name);
  }
  // Each name in the storage and what it holds.
  std::map<std::string, std::string> contents(const std::string& storage) const {
    std::map<std::string, std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator(file(storage, ""))) {
      held[entry.path().filename()] = readFile(entry.path());
    }
    return held;
  }

 private:
  const TempFolder& folder_;
  Change change_;
};
}  // namespace

// The same path may lead to another file later: a folder link on the way
// turned to other storage, or other storage put in the folder's place (as a
// mount over it would). That file holds another store's values: nothing is
// saved over it or beside it. Once the path leads to the file the start read
// again, saves go on, one after the other.
TEST(NVTreeFfs, ASaveWritesOnlyIntoTheFileTheStartReadWhateverChangesOnTheWay) {
  for (const Change change : {Change::kFolderLinkTurned, Change::kFolderReplaced}) {
    TempFolder folder;
    const TwoStorages storages(folder, change);
    SCOPED_TRACE(storages.what());
    const std::string file = folder.file("nvtree.txt");
    keepMeOverABackup(folder.file("sA/nvtree.txt"));
    writeFile(folder.file("sB/nvtree.txt"), kSampleFile);
    storages.leadTo("sA");
    ASSERT_EQ(symlink("cur/nvtree.txt", file.c_str()), 0);
    NVTreeFfs store(file);
    restoreSilently(store);
    EXPECT_EQ(storedText(store, "6.3.7.10"), "KEEPME");

    storages.leadTo("sB");
    const auto other = storages.contents("sB");
    testing::internal::CaptureStderr();
    flushText(store, "6.3.7.11", "FIRST");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "NVTreeFfs::flush(" + file + "): " + file + " leads to " +
                  folder.file("cur/nvtree.txt") + ", which was not read at start: nothing saved\n");
    EXPECT_EQ(storages.contents("sB"), other);

    storages.leadTo("sA");
    testing::internal::CaptureStderr();
    flushText(store, "6.3.7.11", "SECOND");
    flushText(store, "6.3.7.11", "THIRD");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(storages.contents("sB"), other);
    NVTreeFfs reread(file);
    restoreSilently(reread);
    EXPECT_EQ(storedText(reread, "6.3.7.11"), "THIRD");
    EXPECT_EQ(storedText(reread, "6.3.7.10"), "KEEPME");
  }
}

// Without a link at the main name the same holds for the main file, and for
// the folder a start that found no file looked in: the first save makes the
// file only there, and later saves write only into the file it made. Another
// storage on the way keeps every byte, whether it holds a file of that name
// or not, and the refusal is said.
TEST(NVTreeFfs, WithoutALinkASaveWritesOnlyWhereTheStartLooked) {
  struct Case {
    const char* what;
    bool fileAtStart;
    bool otherHoldsFile;
    // After "<file> is ".
    const char* refusal;
  };
  const Case cases[] = {
      {"file read, other file", true, true, "not the file read at start"},
      {"file read, other storage empty", true, false, "not in the folder read at start"},
      {"no file, other file", false, true, "not the file read at start"},
      {"no file, other storage empty", false, false, "not in the folder read at start"},
  };
  for (const Change change : {Change::kFolderLinkTurned, Change::kFolderReplaced}) {
    for (const Case& c : cases) {
      TempFolder folder;
      const TwoStorages storages(folder, change);
      SCOPED_TRACE(std::string(storages.what()) + ", " + c.what);
      const std::string file = folder.file("cur/nvtree.txt");
      if (c.fileAtStart) keepMeOverABackup(folder.file("sA/nvtree.txt"));
      if (c.otherHoldsFile) keepMeOverABackup(folder.file("sB/nvtree.txt"));
      storages.leadTo("sA");
      NVTreeFfs store(file);
      restoreSilently(store);
      const std::string refused =
          "NVTreeFfs::flush(" + file + "): " + file + " is " + c.refusal + ": nothing saved\n";

      // Twice: the first save makes the file, the second replaces the one
      // the first made.
      for (const char* value : {"FIRST", "SECOND"}) {
        SCOPED_TRACE(value);
        storages.leadTo("sB");
        const auto other = storages.contents("sB");
        testing::internal::CaptureStderr();
        flushText(store, "6.3.7.11", "OTHER");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), refused);
        EXPECT_EQ(storages.contents("sB"), other);

        storages.leadTo("sA");
        testing::internal::CaptureStderr();
        flushText(store, "6.3.7.11", value);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        NVTreeFfs reread(file);
        restoreSilently(reread);
        EXPECT_EQ(storedText(reread, "6.3.7.11"), value);
        if (c.fileAtStart) {
          EXPECT_EQ(storedText(reread, "6.3.7.10"), "KEEPME");
        }
      }
    }
  }
}

namespace {
// Mounts a folder over another (a bind mount) while alive.
class BindMount {
 public:
  BindMount(const std::string& from, const std::string& onto) : onto_(onto) {
    mounted_ = mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
    error_ = mounted_ ? 0 : errno;
  }
  ~BindMount() { unmount(); }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mounted() const { return mounted_; }
  int error() const { return error_; }
  bool unmount() {
    if (mounted_ && umount2(onto_.c_str(), MNT_DETACH) == 0) mounted_ = false;
    return !mounted_;
  }

 private:
  std::string onto_;
  bool mounted_ = false;
  int error_ = 0;
};
}  // namespace

// Storage mounted over the main file's folder while the store runs, as on a
// device: its file (and backup) keep every byte, whether the start read a
// file there or found none, and the refusal is said. Once it is unmounted,
// the store saves what it holds into its own folder again.
TEST(NVTreeFfs, StorageMountedOverTheFolderIsNeverWrittenInto) {
  for (const bool fileAtStart : {true, false}) {
    SCOPED_TRACE(fileAtStart ? "file read at start" : "no file at start");
    TempFolder folder;
    ASSERT_EQ(mkdir(folder.file("mnt").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("oth").c_str(), 0755), 0);
    const std::string file = folder.file("mnt/nvtree.txt");
    if (fileAtStart) writeFile(file, kSampleFile);
    keepMeOverABackup(folder.file("oth/nvtree.txt"));
    const std::string otherHeld = readFile(folder.file("oth/nvtree.txt"));
    const std::string otherBackupHeld = readFile(folder.file("oth/nvtree2.txt"));
    NVTreeFfs store(file);
    restoreSilently(store);

    BindMount mounted(folder.file("oth"), folder.file("mnt"));
    if (!mounted.mounted() && (mounted.error() == EPERM || mounted.error() == EACCES)) {
      GTEST_SKIP() << "this process may not mount (mount: " << strerror(mounted.error()) << ")";
    }
    ASSERT_TRUE(mounted.mounted()) << strerror(mounted.error());
    testing::internal::CaptureStderr();
    flushText(store, "6.3.7.11", "5555");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "NVTreeFfs::flush(" + file + "): " + file +
                  " is not the file read at start: nothing saved\n");
    EXPECT_EQ(readFile(folder.file("oth/nvtree.txt")), otherHeld);
    EXPECT_EQ(readFile(folder.file("oth/nvtree2.txt")), otherBackupHeld);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("oth")),
                            std::filesystem::directory_iterator()),
              2);

    ASSERT_TRUE(mounted.unmount()) << strerror(errno);
    testing::internal::CaptureStderr();
    flushText(store, "6.3.7.12", "AFTER");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    NVTreeFfs reread(file);
    restoreSilently(reread);
    EXPECT_EQ(storedText(reread, "6.3.7.11"), "5555");
    if (fileAtStart) {
      EXPECT_EQ(storedInt(reread, "11.10"), 5);
    }
    EXPECT_EQ(readFile(folder.file("oth/nvtree.txt")), otherHeld);
  }
}

// A flush creates its temporary file anew, so a crash never leaves a link at
// its name: a link there is no flush cut off, whatever it leads to. With or
// without a file at the place the store writes, the start reads nothing
// through it, says so and removes the link itself; what it led to stays as
// it was, and the start goes on as without it.
TEST(NVTreeFfs, ALinkAtTheTemporaryNameIsNeverTakenForAFlushCutOff) {
  struct Case {
    const char* what;
    // Where the store writes, beside the main name or where a link at the
    // main name leads.
    const char* writesTo;
    // Whether a valid file is there (else nothing yet).
    bool fileThere;
    // What the link at the temporary name leads to, from its folder.
    const char* tmpLeadsTo;
    // What the store says the link is, after "<temporary> is ", with the
    // folder for {}.
    const char* kind;
  };
  const Case cases[] = {
      {"a file elsewhere", "nvtree.txt", false, "other/nvtree.txt",
       "a symbolic link to {}other/nvtree.txt"},
      {"nothing", "nvtree.txt", false, "other/gone.txt",
       "a symbolic link to the missing {}other/gone.txt"},
      {"a file elsewhere, beside the missing end of the main link", "store/nvtree.txt", false,
       "../other/nvtree.txt", "a symbolic link to {}store/../other/nvtree.txt"},
      {"a file elsewhere, beside a valid main file", "nvtree.txt", true, "other/nvtree.txt",
       "a symbolic link to {}other/nvtree.txt"},
      {"a file elsewhere, beside the valid end of the main link", "store/nvtree.txt", true,
       "../other/nvtree.txt", "a symbolic link to {}store/../other/nvtree.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    const std::string writesTo = folder.file(c.writesTo);
    const std::string temporary = writesTo + ".tmp";
    const std::string other = folder.file("other/nvtree.txt");
    ASSERT_EQ(mkdir(folder.file("other").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("store").c_str(), 0755), 0);
    {
      NVTreeFfs otherStore(other);
      flushText(otherStore, "6.3.7.11", "1111");
    }
    const std::string otherHeld = readFile(other);
    if (c.fileThere) keepMeOverABackup(writesTo);
    if (writesTo != file) {
      ASSERT_EQ(symlink(c.writesTo, file.c_str()), 0);
    }
    ASSERT_EQ(symlink(c.tmpLeadsTo, temporary.c_str()), 0);
    std::string kind = c.kind;
    kind.replace(kind.find("{}"), 2, folder.path() + "/");

    NVTreeFfs store(file);
    testing::internal::CaptureStderr();
    store.restore();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("NVTreeFfs::restore(" + file + "): " + temporary + " is " + kind +
                        ", not a regular file: removed\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(store.getNV(QVPath("6.3.7.11")), nullptr);
    EXPECT_FALSE(std::filesystem::is_symlink(temporary));
    EXPECT_EQ(std::filesystem::is_symlink(file), writesTo != file);
    EXPECT_EQ(readFile(other), otherHeld);

    testing::internal::CaptureStderr();
    flushText(store, "6.3.7.12", "SAVED");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(other), otherHeld);
    EXPECT_FALSE(fileExists(folder.file("other/nvtree2.txt")));
    if (writesTo == file || c.fileThere) {
      NVTreeFfs reread(file);
      restoreSilently(reread);
      EXPECT_EQ(storedText(reread, "6.3.7.12"), "SAVED");
      EXPECT_EQ(reread.getNV(QVPath("6.3.7.11")), nullptr);
      if (c.fileThere) {
        EXPECT_EQ(storedText(reread, "6.3.7.10"), "KEEPME");
      }
    }
  }
}

// A file at the end of the link that cannot be read is kept beside it under
// a name of its own, as a main file would be, and the link stays.
TEST(NVTreeFfs, AnUnreadableFileAtTheEndOfTheLinkIsKeptBesideIt) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  const std::string target = folder.file("store/nvtree.txt");
  ASSERT_EQ(mkdir(folder.file("store").c_str(), 0755), 0);
  keepMeOverABackup(target);
  const std::string held = readFile(target);
  ASSERT_EQ(symlink("store/nvtree.txt", file.c_str()), 0);
  ScriptedStore store(file);
  store.openErrno[file] = EIO;
  testing::internal::CaptureStderr();
  store.restore();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), cannotRead(file, file, EIO));
  EXPECT_EQ(storedText(store, "6.3.7.10"), "BACKUPVALUE");

  testing::internal::CaptureStderr();
  flushText(store, "6.3.7.11", "FIRST");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), keptAs(file, target, target + ".unreadable"));
  EXPECT_EQ(readFile(target + ".unreadable"), held);
  EXPECT_EQ(std::filesystem::read_symlink(file), "store/nvtree.txt");
  NVTreeFfs reread(file);
  restoreSilently(reread);
  EXPECT_EQ(storedText(reread, "6.3.7.11"), "FIRST");
}

// A main name that is a symbolic link to the store's temporary file or to
// its backup is read through, and what it leads to is no leftover: a start
// removes nothing, and a flush neither removes nor replaces it, nor writes
// through it: nothing is saved, and the start-up check says so.
TEST(NVTreeFfs, WhatTheMainLinkLeadsToIsNeverRemovedOrReplaced) {
  struct Case {
    const char* what;
    const char* target;       // of the link, beside the main name
    const char* reads;        // under 6.3.7.10
    const char* restoreSays;  // of the target (null: nothing)
  };
  const Case cases[] = {
      {"temporary file", "nvtree.txt.tmp", "KEEPME", "not removed"},
      {"backup", "nvtree2.txt", "BACKUPVALUE", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    const std::string target = folder.file(c.target);
    keepMeOverABackup(file);
    if (target == nvBackupFileName(file)) {
      ASSERT_EQ(std::remove(file.c_str()), 0);
    } else {
      ASSERT_EQ(rename(file.c_str(), target.c_str()), 0);
    }
    ASSERT_EQ(symlink(c.target, file.c_str()), 0);
    const std::string held = readFile(target);
    const std::string why = target + " is what " + file + " leads to";
    const auto said = [&](const char* operation, const char* consequence) {
      if (consequence == nullptr) return std::string();
      return "NVTreeFfs::" + std::string(operation) + "(" + file + "): " + why + ": " +
             consequence + "\n";
    };

    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start);
      NVTreeFfs store(file);
      testing::internal::CaptureStderr();
      store.restore();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), said("restore", c.restoreSays));
      EXPECT_EQ(storedText(store, "6.3.7.10"), c.reads);
      EXPECT_EQ(store.getNV(QVPath("6.3.7.11")), nullptr);
      std::string failure;
      EXPECT_FALSE(store.canWrite(failure));
      EXPECT_EQ(failure, why);
      testing::internal::CaptureStderr();
      flushText(store, "6.3.7.11", "FIRST");
      EXPECT_EQ(testing::internal::GetCapturedStderr(), said("flush", "nothing saved"));
      EXPECT_EQ(std::filesystem::read_symlink(file), c.target);
      EXPECT_EQ(readFile(target), held);
    }
  }
}

namespace {
// Something other than a regular file, made where the store looks for one
// of its files.
enum class Node {
  kFifo,
  kSocket,
  kDirectory,
  kLinkToFifo,
  kDanglingLink,
  // A link to a link to a missing name.
  kChainToNothing,
  kCharacterDevice
};

// Where the dangling link leads: a folder that is not there, as storage
// that is not mounted yet.
const char* const kMissingTarget = "unmounted/nvtree.txt";

// What the store says the node is, made at the name: a link says the name
// that is missing, however many links lead to it.
std::string nodeKind(Node node, const std::string& at = "") {
  switch (node) {
    case Node::kFifo: return "a FIFO";
    case Node::kSocket: return "a socket";
    case Node::kDirectory: return "a directory";
    case Node::kLinkToFifo: return "a symbolic link to a FIFO";
    case Node::kDanglingLink:
    case Node::kChainToNothing:
      return "a symbolic link to the missing " + at.substr(0, at.rfind('/') + 1) + kMissingTarget;
    case Node::kCharacterDevice: return "a character device";
  }
  return "";
}

// False, with errno, when this process may not make it. The device has
// /dev/null's numbers.
bool makeNode(Node node, const std::string& name) {
  switch (node) {
    case Node::kFifo: return mkfifo(name.c_str(), 0644) == 0;
    case Node::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (name.size() >= sizeof address.sun_path) return false;
      name.copy(address.sun_path, name.size());
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      return bound;
    }
    case Node::kDirectory: return mkdir(name.c_str(), 0755) == 0;
    case Node::kLinkToFifo: {
      const std::string fifo = name + ".fifo";
      return mkfifo(fifo.c_str(), 0644) == 0 && symlink(fifo.c_str(), name.c_str()) == 0;
    }
    case Node::kDanglingLink: return symlink(kMissingTarget, name.c_str()) == 0;
    case Node::kChainToNothing: {
      const std::string hop = name + ".hop";
      return symlink(kMissingTarget, hop.c_str()) == 0 &&
             symlink(hop.substr(hop.rfind('/') + 1).c_str(), name.c_str()) == 0;
    }
    case Node::kCharacterDevice: return mknod(name.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  }
  return false;
}

// Type, access, numbers, owner and inode of what stands at the name, and of
// what a link leads to.
std::string identityOf(const std::string& name) {
  std::ostringstream identity;
  struct stat info;
  if (lstat(name.c_str(), &info) != 0) return "nothing";
  identity << std::oct << info.st_mode << std::dec << " rdev " << info.st_rdev << " uid "
           << info.st_uid << " gid " << info.st_gid << " inode " << info.st_ino;
  if (S_ISLNK(info.st_mode)) {
    std::filesystem::path target = std::filesystem::read_symlink(name);
    identity << " -> " << target << ": " << identityOf(target.string());
  }
  return identity.str();
}

// Two starts with the node at one of the store's names, each restoring and
// flushing once: the node is never read, changed or replaced, and what each
// start says names it. Without a main file to read the store runs on the
// backup; without a backup or temporary file to replace it saves the main
// file without a backup, or not at all.
void expectTwoStartsLeaveTheNodeAlone(Node node) {
  enum class Where { kMainFile, kBackup, kBackupAfterReset, kTemporaryFile };
  const char* const kNotRead = "not read";
  const char* const kNothingSaved = "nothing saved";
  const char* const kNoBackupKept = "no backup kept";
  const char* const kNotRemoved = "not removed";
  struct Case {
    const char* what;
    Where where;
    // What each start says of the node as it restores and as it flushes
    // (null: nothing).
    const char* firstRestoreSays;
    const char* firstFlushSays;
    const char* secondRestoreSays;
    const char* secondFlushSays;
    const char* firstStartReads;  // under 6.3.7.10; null: nothing
    bool saves;
  };
  const Case cases[] = {
      {"main file", Where::kMainFile, kNotRead, kNothingSaved, kNotRead, kNothingSaved,
       "BACKUPVALUE", false},
      {"backup", Where::kBackup, nullptr, kNoBackupKept, nullptr, kNoBackupKept, "KEEPME", true},
      {"backup, main file removed", Where::kBackupAfterReset, kNotRemoved, kNotRemoved, nullptr,
       kNoBackupKept, nullptr, true},
      {"temporary file", Where::kTemporaryFile, kNotRemoved, kNothingSaved, kNotRemoved,
       kNothingSaved, "KEEPME", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    keepMeOverABackup(file);
    std::string name = file;
    if (c.where == Where::kBackup || c.where == Where::kBackupAfterReset) {
      name = nvBackupFileName(file);
    } else if (c.where == Where::kTemporaryFile) {
      name = file + ".tmp";
    }
    if (c.where != Where::kTemporaryFile) {
      ASSERT_EQ(std::remove(name.c_str()), 0);
    }
    if (c.where == Where::kBackupAfterReset) {
      ASSERT_EQ(std::remove(file.c_str()), 0);
    }
    ASSERT_TRUE(makeNode(node, name)) << strerror(errno);
    const std::string identity = identityOf(name);
    const std::string backup = nvBackupFileName(file);
    const std::string backupHeld = c.saves ? "" : readFile(backup);
    const auto said = [&](const char* operation, const char* consequence) {
      if (consequence == nullptr) return std::string();
      return "NVTreeFfs::" + std::string(operation) + "(" + file + "): " + name + " is " +
             nodeKind(node, name) + ", not a regular file: " + consequence + "\n";
    };

    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start);
      NVTreeFfs store(file);
      testing::internal::CaptureStderr();
      store.restore();
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                said("restore", start == 0 ? c.firstRestoreSays : c.secondRestoreSays));
      // Until a flush saves, each start reads what the first did.
      if (c.firstStartReads != nullptr && (start == 0 || !c.saves)) {
        EXPECT_EQ(storedText(store, "6.3.7.10"), c.firstStartReads);
      }
      if (start == 0 || !c.saves) {
        EXPECT_EQ(store.getNV(QVPath("6.3.7.11")), nullptr);
      } else {
        EXPECT_EQ(storedText(store, "6.3.7.11"), "FIRST");
      }
      testing::internal::CaptureStderr();
      flushText(store, "6.3.7.11", start == 0 ? "FIRST" : "SECOND");
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                said("flush", start == 0 ? c.firstFlushSays : c.secondFlushSays));
      EXPECT_EQ(identityOf(name), identity);
    }
    // The start-up check knows at once that no flush can save; a reset
    // leaves the node as well.
    NVTreeFfs store(file);
    std::string failure;
    if (!c.saves) {
      EXPECT_FALSE(store.canWrite(failure));
      EXPECT_EQ(failure, name + " is " + nodeKind(node, name) + ", not a regular file");
      // Nothing was saved over the backup either.
      EXPECT_EQ(readFile(backup), backupHeld);
    }
    // A link that leads nowhere goes with a reset (see the reset's tests).
    const bool leadsNowhere = node == Node::kDanglingLink || node == Node::kChainToNothing;
    if (c.where == Where::kMainFile && !leadsNowhere) {
      testing::internal::CaptureStderr();
      EXPECT_TRUE(store.resetToFactoryValues(failure)) << failure;
      EXPECT_EQ(testing::internal::GetCapturedStderr(), said("remove", kNotRemoved));
    }
    EXPECT_EQ(identityOf(name), identity);
  }
}
}  // namespace

// A symbolic link whose target is missing (storage not mounted yet), or a
// chain of them, is no reset either: it stays, and the backup stays with it.
TEST(NVTreeFfs, AFifoASocketADirectoryOrALinkToOneOrToNothingIsNeverReadOrReplaced) {
  for (Node node : {Node::kFifo, Node::kSocket, Node::kDirectory, Node::kLinkToFifo,
                    Node::kDanglingLink, Node::kChainToNothing}) {
    SCOPED_TRACE(nodeKind(node));
    expectTwoStartsLeaveTheNodeAlone(node);
  }
}

// /dev/null's numbers: a person may point the store at /dev/null to run
// without saved settings.
TEST(NVTreeFfs, ADeviceNodeIsNeverReadOrReplaced) {
  {
    TempFolder folder;
    if (!makeNode(Node::kCharacterDevice, folder.file("probe"))) {
      GTEST_SKIP() << "this process may not make device nodes (mknod: " << strerror(errno) << ")";
    }
  }
  expectTwoStartsLeaveTheNodeAlone(Node::kCharacterDevice);
}

// What was opened is looked at again: a node put in the main file's place
// between the look at its name and the open is not read, and the start runs
// on the backup.
TEST(NVTreeFfs, ANodeSwappedInJustBeforeTheOpenIsNotRead) {
  for (Node node : {Node::kFifo, Node::kDirectory}) {
    SCOPED_TRACE(nodeKind(node));
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    keepMeOverABackup(file);
    ScriptedStore store(file);
    store.beforeOpening = [&file, node](const std::string& name) {
      if (name != file) return;
      ASSERT_EQ(std::remove(file.c_str()), 0);
      ASSERT_TRUE(makeNode(node, file)) << strerror(errno);
    };
    const std::string notRead = "NVTreeFfs::restore(" + file + "): " + file + " is " +
                                nodeKind(node) + ", not a regular file: not read\n";
    testing::internal::CaptureStderr();
    store.restore();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), notRead);
    EXPECT_EQ(storedText(store, "6.3.7.10"), "BACKUPVALUE");
  }
}

// Storage that goes between the look at the main link and the open: the
// main file cannot be read, which is no reset, and the start runs on the
// backup.
TEST(NVTreeFfs, ALinkWhoseTargetGoesJustBeforeTheOpenIsNoReset) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  const std::string elsewhere = folder.file("elsewhere.txt");
  keepMeOverABackup(file);
  ASSERT_EQ(rename(file.c_str(), elsewhere.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), file.c_str()), 0);
  ScriptedStore store(file);
  store.beforeOpening = [&](const std::string& name) {
    if (name == file) std::remove(elsewhere.c_str());
  };
  testing::internal::CaptureStderr();
  store.restore();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), cannotRead(file, file, ENOENT));
  EXPECT_EQ(storedText(store, "6.3.7.10"), "BACKUPVALUE");
}

// The start-up probe takes its name only from nothing or a regular file and
// creates its file anew: what a link at that name leads to is not written
// through, and a node there is left as it is.
TEST(NVTreeFfs, TheProbeNeverWritesThroughOrRemovesWhatStandsAtItsName) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  const std::string probe = file + ".probe";
  const std::string elsewhere = folder.file("elsewhere.txt");
  writeFile(elsewhere, kSampleFile);
  ASSERT_EQ(symlink(elsewhere.c_str(), probe.c_str()), 0);
  std::string failure;
  EXPECT_TRUE(NVTreeFfs(file).canWrite(failure)) << failure;
  EXPECT_EQ(readFile(elsewhere), kSampleFile);

  std::remove(probe.c_str());
  ASSERT_TRUE(makeNode(Node::kFifo, probe)) << strerror(errno);
  const std::string identity = identityOf(probe);
  EXPECT_FALSE(NVTreeFfs(file).canWrite(failure));
  EXPECT_EQ(failure, probe + " is a FIFO, not a regular file");
  EXPECT_EQ(identityOf(probe), identity);
}

// A reset to factory values as strovel's first factory step makes it: the
// store restored, its writing switched off, then the reset. Whatever stands
// at the main name, the next start reads none of the values from before
// (KEEPME in the main file, BACKUPVALUE in the backup, passwords among
// them), nor from a temporary file: a link at the main name is removed
// itself, what it leads to outside the store's names stays as it was, and
// a node is left and read by no start.
TEST(NVTreeFfs, AResetLeavesNothingTheNextStartReadsTheOldValuesFrom) {
  enum class Layout {
    kRegularFile,
    kLinkElsewhere,
    kDanglingLink,
    kChainToNothing,
    kLinkToTemporaryFile,
    kLinkToBackup,
    kLinkToItself,
    kFifo,
  };
  struct Case {
    const char* what;
    Layout layout;
    // What the reset says after "NVTreeFfs::remove(<file>): ", with the
    // folder for {}; empty: nothing.
    const char* says;
  };
  const Case cases[] = {
      {"regular file", Layout::kRegularFile, ""},
      {"link to a file elsewhere", Layout::kLinkElsewhere,
       "removed the symbolic link {}nvtree.txt to {}store/nvtree.txt"},
      {"dangling link", Layout::kDanglingLink,
       "removed the symbolic link {}nvtree.txt to the missing {}unmounted/nvtree.txt"},
      {"chain to nothing", Layout::kChainToNothing,
       "removed the symbolic link {}nvtree.txt to the missing {}gone"},
      {"link to the temporary file", Layout::kLinkToTemporaryFile,
       "removed the symbolic link {}nvtree.txt to {}nvtree.txt.tmp"},
      {"link to the backup", Layout::kLinkToBackup,
       "removed the symbolic link {}nvtree.txt to {}nvtree2.txt"},
      {"link to itself", Layout::kLinkToItself, "removed the symbolic link {}nvtree.txt"},
      {"FIFO", Layout::kFifo, "{}nvtree.txt is a FIFO, not a regular file: not removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    const std::string elsewhere = folder.file("store/nvtree.txt");
    keepMeOverABackup(file);
    const auto linkFrom = [&file](const char* target) {
      return std::remove(file.c_str()) == 0 && symlink(target, file.c_str()) == 0;
    };
    switch (c.layout) {
      case Layout::kRegularFile: break;
      case Layout::kLinkElsewhere:
        ASSERT_EQ(mkdir(folder.file("store").c_str(), 0755), 0);
        ASSERT_EQ(link(file.c_str(), elsewhere.c_str()), 0);
        ASSERT_TRUE(linkFrom("store/nvtree.txt"));
        break;
      case Layout::kDanglingLink: ASSERT_TRUE(linkFrom("unmounted/nvtree.txt")); break;
      case Layout::kChainToNothing:
        ASSERT_EQ(symlink("c2", folder.file("c1").c_str()), 0);
        ASSERT_EQ(symlink("gone", folder.file("c2").c_str()), 0);
        ASSERT_TRUE(linkFrom("c1"));
        break;
      case Layout::kLinkToTemporaryFile:
        ASSERT_EQ(link(file.c_str(), (file + ".tmp").c_str()), 0);
        ASSERT_TRUE(linkFrom("nvtree.txt.tmp"));
        break;
      case Layout::kLinkToBackup: ASSERT_TRUE(linkFrom("nvtree2.txt")); break;
      case Layout::kLinkToItself: ASSERT_TRUE(linkFrom("nvtree.txt")); break;
      case Layout::kFifo:
        ASSERT_EQ(std::remove(file.c_str()), 0);
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        break;
    }
    const std::string elsewhereIdentity = identityOf(elsewhere);
    const std::string elsewhereHeld = fileExists(elsewhere) ? readFile(elsewhere) : "";

    {
      NVTreeFfs resetting(file);
      testing::internal::CaptureStderr();
      resetting.restore();
      testing::internal::GetCapturedStderr();
      resetting.disable();
      std::string failure;
      testing::internal::CaptureStderr();
      EXPECT_TRUE(resetting.resetToFactoryValues(failure)) << failure;
      std::string says = c.says;
      for (std::string::size_type at; (at = says.find("{}")) != std::string::npos;) {
        says.replace(at, 2, folder.path() + "/");
      }
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                says.empty() ? "" : "NVTreeFfs::remove(" + file + "): " + says + "\n");
    }

    NVTreeFfs next(file);
    testing::internal::CaptureStderr();
    next.restore();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(next.getNV(QVPath("6.3.7.10")), nullptr);
    EXPECT_FALSE(fileExists(nvBackupFileName(file)));
    EXPECT_FALSE(fileExists(file + ".tmp"));
    EXPECT_EQ(identityOf(elsewhere), elsewhereIdentity);
    if (!elsewhereHeld.empty()) {
      EXPECT_EQ(readFile(elsewhere), elsewhereHeld);
    }
    if (c.layout == Layout::kChainToNothing) {
      // The links on the way are not the store's.
      EXPECT_TRUE(std::filesystem::is_symlink(folder.file("c1")));
      EXPECT_TRUE(std::filesystem::is_symlink(folder.file("c2")));
    }
  }
}

// A reset that cannot remove one of the names (read-only storage, say) says
// which and why, and is no reset: the main file goes last, so what it held
// is still there and the next start reads it.
// What a save set aside as unreadable holds the values from before, passwords
// among them, as the file and its backup do: the reset removes it too,
// whichever of the store's files it was and under whichever of its names.
TEST(NVTreeFfs, AResetRemovesWhatWasSetAsideAsUnreadable) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  keepMeOverABackup(file);
  const std::vector<std::string> setAside = {file + ".unreadable", file + ".unreadable3",
                                             folder.file("nvtree2.txt.unreadable"),
                                             file + ".tmp.unreadable1"};
  for (const std::string& name : setAside) writeFile(name, readFile(file));
  const std::string notOurs = file + ".unreadable.bak";
  writeFile(notOurs, "a person's copy");
  NVTreeFfs store(file);
  restoreSilently(store);
  store.disable();
  std::string failure;
  EXPECT_TRUE(store.resetToFactoryValues(failure)) << failure;
  for (const std::string& name : setAside) EXPECT_FALSE(fileExists(name)) << name;
  EXPECT_TRUE(fileExists(notOurs));
}

TEST(NVTreeFfs, AResetThatCannotRemoveANameSaysWhyAndKeepsTheMainFile) {
  for (const char* failing : {"nvtree.txt.tmp", "nvtree2.txt", "nvtree.txt"}) {
    SCOPED_TRACE(failing);
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    const std::string name = folder.file(failing);
    keepMeOverABackup(file);
    ScriptedStore store(file);
    restoreSilently(store);
    store.disable();
    if (!fileExists(name)) writeFile(name, "left by a flush cut off");
    store.removeErrno[name] = EROFS;
    std::string failure;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.resetToFactoryValues(failure));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failure, "cannot remove " + name + ": " + strerror(EROFS));
    NVTreeFfs next(file);
    restoreSilently(next);
    EXPECT_EQ(storedText(next, "6.3.7.10"), "KEEPME");
  }
}

// Saves through a link at the main name keep the backup (the values from
// before, passwords among them) and the temporary file beside the file the
// link leads to. A reset removes them there too, whatever turned at the main
// name since the start, and leaves the file itself, which is not the
// store's, and another store's files. Where the path no longer leads to the
// file the start read, the store's own files beside that file cannot be
// reached: said. One that cannot be removed fails the reset before the link
// goes, so that the next reset finds it again.
TEST(NVTreeFfs, AResetThroughALinkRemovesTheStoresOwnFilesBesideWhereItLeads) {
  enum class Change { kNone, kMainLinkTurned, kFolderLinkTurned, kBackupCannotGo };
  struct Case {
    const char* what;
    Change change;
    // Whether the store's own files beside the file read are gone.
    bool temporaryGoes;
    bool backupGoes;
    // What the reset says after "NVTreeFfs::remove(<file>): ", each line,
    // with the folder for {}.
    std::vector<const char*> says;
  };
  const char* const removedLink = "removed the symbolic link {}nvtree.txt to {}cur/nvtree.txt";
  const Case cases[] = {
      {"nothing", Change::kNone, true, true, {removedLink}},
      {"the main link turned",
       Change::kMainLinkTurned,
       true,
       true,
       {"removed the symbolic link {}nvtree.txt to {}other/nvtree.txt"}},
      {"a folder link on the way turned",
       Change::kFolderLinkTurned,
       false,
       false,
       {"{}cur/nvtree.txt is not the file read at start: the temporary file and the backup "
        "beside the file read not removed",
        removedLink}},
      {"a backup that cannot be removed", Change::kBackupCannotGo, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string file = folder.file("nvtree.txt");
    const std::string target = folder.file("store/nvtree.txt");
    ASSERT_EQ(mkdir(folder.file("store").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("other").c_str(), 0755), 0);
    ASSERT_EQ(symlink("store", folder.file("cur").c_str()), 0);
    ASSERT_EQ(symlink("cur/nvtree.txt", file.c_str()), 0);
    {
      NVTreeFfs first(target);
      flushText(first, "6.3.7.20", "OLDPASSWORD");
      NVTreeFfs saving(file);
      restoreSilently(saving);
      flushText(saving, "6.3.7.20", "NEWPASSWORD");
    }
    // Another store's files, which the link may be turned to.
    keepMeOverABackup(folder.file("other/nvtree.txt"));
    const std::string otherIdentity = identityOf(folder.file("other/nvtree.txt"));
    const std::string otherBackupHeld = readFile(folder.file("other/nvtree2.txt"));
    const std::string targetHeld = readFile(target);
    ASSERT_NE(readFile(nvBackupFileName(target)).find("OLDPASSWORD"), std::string::npos);

    ScriptedStore resetting(file);
    restoreSilently(resetting);
    resetting.disable();
    // Left by a flush cut off, say.
    writeFile(target + ".tmp", "OLDPASSWORD");
    const auto turn = [&folder](const char* link, const char* to) {
      const std::string turned = folder.file("turned");
      ASSERT_EQ(symlink(to, turned.c_str()), 0);
      ASSERT_EQ(rename(turned.c_str(), folder.file(link).c_str()), 0);
    };
    if (c.change == Change::kMainLinkTurned) turn("nvtree.txt", "other/nvtree.txt");
    if (c.change == Change::kFolderLinkTurned) turn("cur", "other");
    if (c.change == Change::kBackupCannotGo) {
      resetting.removeErrno[folder.file("cur/nvtree2.txt")] = EROFS;
    }
    std::string failure;
    testing::internal::CaptureStderr();
    EXPECT_EQ(resetting.resetToFactoryValues(failure), c.change != Change::kBackupCannotGo);
    std::string says;
    for (const char* line : c.says) says += "NVTreeFfs::remove(" + file + "): " + line + "\n";
    for (std::string::size_type at; (at = says.find("{}")) != std::string::npos;) {
      says.replace(at, 2, folder.path() + "/");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), says);

    EXPECT_EQ(readFile(target), targetHeld);
    EXPECT_EQ(fileExists(target + ".tmp"), !c.temporaryGoes);
    EXPECT_EQ(fileExists(nvBackupFileName(target)), !c.backupGoes);
    EXPECT_EQ(identityOf(folder.file("other/nvtree.txt")), otherIdentity);
    EXPECT_EQ(readFile(folder.file("other/nvtree2.txt")), otherBackupHeld);
    if (c.change == Change::kBackupCannotGo) {
      EXPECT_EQ(failure,
                "cannot remove " + folder.file("cur/nvtree2.txt") + ": " + strerror(EROFS));
      EXPECT_TRUE(std::filesystem::is_symlink(file));
    } else {
      EXPECT_FALSE(std::filesystem::is_symlink(file));
    }
    if (c.backupGoes) {
      EXPECT_FALSE(folderHolds(folder.file("store"), "OLDPASSWORD"));
    }
  }
}

// Out of inodes, say: the link that would make the new backup fails, and the
// old backup stays the backup.
TEST(NVTreeFfs, FailedLinkKeepsTheOldBackup) {
  TempFolder folder;
  const std::string file = sampleWithOlderBackup(folder);
  const std::string backup = nvBackupFileName(file);
  ScriptedStore store(file);
  store.linkErrno = ENOSPC;
  testing::internal::CaptureStderr();
  flushValue(store, 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "NVTreeFfs::flush(" + file +
                                                        "): cannot keep the backup " + backup +
                                                        ": " + strerror(ENOSPC) + "\n");
  EXPECT_EQ(readFile(backup), "older generation");
  NVTreeFfs reread(file);
  EXPECT_TRUE(reread.restore());
  EXPECT_EQ(storedInt(reread, "6.1"), 4);

  // With links working the backup is replaced in one step and no name is
  // left behind.
  ScriptedStore linking(file);
  flushValue(linking, 5);
  NVTreeFfs previous(backup);
  EXPECT_TRUE(previous.restore());
  EXPECT_EQ(storedInt(previous, "6.1"), 4);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            2);
}

// Damaged or hostile files are refused with a message and never make the
// loader allocate, index or create beyond what the file holds.
TEST(NVTreeFfs, MalformedFilesAreRefused) {
  const std::string head = "22 serialization::archive 18 ";
  struct Case {
    const char* what;
    std::string content;
    const char* reason;  // in the message; null: any
  };
  const Case cases[] = {
      {"empty file", "", nullptr},
      {"no archive", "hello", nullptr},
      {"newer library", "22 serialization::archive 99 0 0 0 0\n", nullptr},
      {"cut in a value", head + "0 0 1 0 0 0 5 6.1.2 0 1 0\n0 0 0", nullptr},
      {"cut before the last line end", head + "0 0 1 0 0 0 5 6.1.2 0 1 0\n0 0 0 5", "cut off"},
      {"bad number", head + "0 0 1 0 0 0 5 6.1.2 0 1 0\n0 0 0 x5\n", nullptr},
      {"negative class", head + "0 0 1 0 0 0 5 6.1.2 -5 1 0\n0 0 0 5\n", "class number"},
      {"class beyond the table", head + "0 0 1 0 0 0 5 6.1.2 9 12 NVIntegerFfs 1 0\n0 0 0 5\n",
       "class number"},
      {"known class named again", head + "0 0 1 0 0 0 5 6.1.2 4 12 NVIntegerFfs 1 0\n0 0 0 5\n",
       "named twice"},
      {"unknown class", head + "0 0 1 0 0 0 5 6.1.2 4 7 Unknown 1 0\n0 0 0 5\n", "unknown class"},
      {"huge string", head + "0 0 1 0 0 0 99999999999 6.1.2\n", "string longer"},
      {"huge map", head + "0 0 99999999999 0\n", "collection longer"},
      {"huge column",
       head + "0 0 1 0 0 0 5 6.1.2 4 21 NVIntegerTblColumnFfs 1 0\n0 0 0 4000000000 0 1 2\n",
       "collection longer"},
      {"tracked pair", head + "0 0 1 0 1 0 5 6.1.2 0 1 0\n0 0 0 5\n", "tracking"},
      {"tracked map", head + "1 0 1 0 0 0 5 6.1.2 0 1 0\n0 0 0 5\n", "tracking"},
      {"column rows differ",
       head + "0 0 1 0 0 0 5 6.1.2 4 21 NVIntegerTblColumnFfs 1 0\n0 0 0 2 0 1 2 3\n",
       "table size"},
  };
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  for (const Case& c : cases) {
    writeFile(file, c.content);
    NVTreeFfs store(file);
    Load load = loadInto(store, file);
    EXPECT_FALSE(load.ok) << c.what;
    EXPECT_EQ(load.err.rfind("Exception in NVTree::restore(" + file + "): ", 0), 0u)
        << c.what << ": " << load.err;
    if (c.reason) {
      EXPECT_NE(load.err.find(c.reason), std::string::npos) << c.what << ": " << load.err;
    }
    EXPECT_EQ(store.getNV(QVPath("6.1.2")), nullptr) << c.what;
  }

  // Far larger than any store: not read at all.
  writeFile(file, "");
  ASSERT_EQ(truncate(file.c_str(), 17 * 1024 * 1024), 0);
  NVTreeFfs store(file);
  Load load = loadInto(store, file);
  EXPECT_FALSE(load.ok);
  EXPECT_NE(load.err.find("file too large"), std::string::npos);
}

// None of these can come from a flush; the first entry of a path is kept and
// no value is held twice.
TEST(NVTreeFfs, RepeatedPathsSharedAndNullValuesAreLeftOut) {
  const std::string head = "22 serialization::archive 18 ";
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  const struct {
    const char* what;
    std::string content;
    bool second;
  } cases[] = {
      {"same path twice", head + "0 0 2 0 0 0 5 6.1.2 0 1 0\n0 0 0 5 5 6.1.2 0 1 6\n", false},
      {"second path to the same value", head + "0 0 2 0 0 0 5 6.1.2 0 1 0\n0 0 0 5 5 6.1.3 0 0\n",
       false},
      {"null value", head + "0 0 2 0 0 0 5 6.1.3 -1 5 6.1.2 0 1 0\n0 0 0 5\n", false},
  };
  for (const auto& c : cases) {
    writeFile(file, c.content);
    NVTreeFfs store(file);
    Load load = loadInto(store, file);
    EXPECT_TRUE(load.ok) << c.what << load.err;
    EXPECT_EQ(storedInt(store, "6.1.2"), 5) << c.what;
    EXPECT_EQ(store.getNV(QVPath("6.1.3")) != nullptr, c.second) << c.what;
  }
}

TEST(NVTreeFfs, FailedWriteLeavesThePreviousFilesAndSaysSo) {
  TempFolder folder;
  const std::string file = sampleWithOlderBackup(folder);
  const std::string backup = nvBackupFileName(file);

  // A full medium: writes beyond 1000 bytes fail.
  ChildResult full = runInChild([&file] {
    signal(SIGXFSZ, SIG_IGN);
    NVTreeFfs store(file);
    store.disable();
    QVString big(std::string(4000, 'z'), "big", 0, 0, 5000);
    store.set(QVPath("1.1"), big, 0);
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    store.flush();
  });
  EXPECT_TRUE(full.exited);
  EXPECT_EQ(full.err,
            "NVTreeFfs::flush(" + file + "): cannot write " + file + ".tmp: File too large\n");
  EXPECT_EQ(readFile(file), kSampleFile);
  EXPECT_EQ(readFile(backup), "older generation");
  EXPECT_FALSE(fileExists(file + ".tmp"));

  // A folder that is not there.
  const std::string nowhere = folder.file("missing/nvtree.txt");
  NVTreeFfs store(nowhere);
  testing::internal::CaptureStderr();
  store.flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "NVTreeFfs::flush(" + nowhere +
                                                        "): cannot create " + nowhere +
                                                        ".tmp: No such file or directory\n");
  EXPECT_FALSE(fileExists(folder.file("missing")));
}

// A process killed anywhere inside its flushes: the next start always finds
// a complete main file (and a complete backup, when there is one).
TEST(NVTreeFfs, KilledFlushesNeverLeaveAnEmptyOrHalfWrittenStore) {
  constexpr int kEntries = 120;
  constexpr int kRounds = 30;
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  auto writeGeneration = [](NVTreeFfs& store, int generation) {
    QVInteger value(generation, "value", 0, 4, INT_MIN, INT_MAX);
    QVString text(std::string(60, static_cast<char>('a' + generation % 26)), "text", 0, 0, 100);
    for (int i = 0; i < kEntries; ++i) {
      store.set(QVPath(std::string("6.") + std::to_string(i)), value, 0);
      store.set(QVPath(std::string("7.") + std::to_string(i)), text, 0);
    }
    store.flush();
  };
  // The generation a file holds, or -1 when it is not complete and uniform.
  auto generationOf = [](const std::string& name) {
    NVTreeFfs store(name);
    testing::internal::CaptureStderr();
    bool ok = store.restore(name);
    std::string err = testing::internal::GetCapturedStderr();
    if (!ok || !err.empty()) return -1;
    int generation = -1;
    for (int i = 0; i < kEntries; ++i) {
      INVBase* nv = store.getNV(QVPath(std::string("6.") + std::to_string(i)));
      INVBase* text = store.getNV(QVPath(std::string("7.") + std::to_string(i)));
      int value = -1;
      std::string words;
      if (nv == nullptr || text == nullptr || nv->get(value) != 0 || text->get(words) != 0)
        return -1;
      if (i == 0) generation = value;
      if (value != generation ||
          words != std::string(60, static_cast<char>('a' + generation % 26))) {
        return -1;
      }
    }
    return generation;
  };

  {
    NVTreeFfs first(file);
    first.disable();
    writeGeneration(first, 0);
  }
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  int lastGeneration = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int start = lastGeneration + 1;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      NVTreeFfs store(file);
      store.disable();
      for (int generation = start;; ++generation) writeGeneration(store, generation);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    ASSERT_TRUE(fileExists(file)) << "round " << round << " seed " << seed;
    const int generation = generationOf(file);
    ASSERT_GE(generation, lastGeneration) << "round " << round << " seed " << seed;
    if (fileExists(nvBackupFileName(file))) {
      const int backup = generationOf(nvBackupFileName(file));
      ASSERT_GE(backup, 0) << "round " << round << " seed " << seed;
      ASSERT_LE(backup, generation) << "round " << round << " seed " << seed;
    }
    lastGeneration = generation;
  }
}
