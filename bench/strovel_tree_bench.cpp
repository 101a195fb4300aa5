// The NV flush of strovel's whole persisted tree: the schema built as at
// start-up, every persisted leaf holding a value of the kind it holds on a
// device in use, and the store written to its file (archive text, temporary
// file, fsync, backup link, rename, folder sync) once per iteration; side by
// side with the floor of that work: the same bytes written the same safe way
// with the bare system calls, the text built once before the clock.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "BcQVRemote.h"
#include "NVTreeFfs.h"
#include "QVSecretString.h"
#include "QVString.h"
#include "QVTree.h"
#include "SideBySide.h"
#include "SocketManager.h"
#include "StreamerTree.h"

namespace {
std::string benchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "strovelbenchXXXXXX").string();
  if (mkdtemp(&pattern[0]) == nullptr) std::abort();
  return pattern;
}

// The Streamer's own two variables, as plain strings.
const StreamerTreeVariables kPlainVariables = {
    [](const std::string& value, const std::string& name, int flags) -> QVBase* {
      return new QVString(value, name, flags, 0, 0x7FFFFFFF);
    },
    []() -> QVBase* { return new QVSecretString("", "password", 4, 0, 0x7FFFFFFF); },
};

void setText(const std::string& path, const std::string& value) {
  theQVTree.set(QVPath(path), value, false);
}
void setNumber(const std::string& path, int value) { theQVTree.set(QVPath(path), value, false); }

void fillFavourite(const std::string& path, int n) {
  setText(path + ".0", "Station " + std::to_string(n));
  setText(path + ".1", "http://radio.example.net/stations/" + std::to_string(1000 + n) + "/s.m3u");
  setNumber(path + ".2", 12);
  setText(path + ".3", "5|Browse|3|Genres|12|Jazz|" + std::to_string(n) + "|Smooth Jazz|7f");
  setNumber(path + ".4", 12);
  setText(path + ".5", "s" + std::to_string(40000 + n));
}

// Every persisted leaf of the schema: 854 of them.
void fillPersistedLeaves() {
  setText("6.3.0.9", "ON");
  setText("6.3.0.18", "SINGLE");
  for (int r = 0; r < 32; ++r) fillFavourite("6.3.7.6.0." + std::to_string(r), r);
  for (int z = 0; z < 6; ++z)
    for (int s = 0; s < 8; ++s)
      for (int k = 0; k < 2; ++k)
        fillFavourite(
            "6.3.7.6.1." + std::to_string(z) + "." + std::to_string(s) + "." + std::to_string(k),
            z * 16 + s * 2 + k);
  for (int r = 0; r < 3; ++r) {
    setText("6.3.7.8." + std::to_string(r) + ".0", "listener" + std::to_string(r) + "@example.net");
    setText("6.3.7.8." + std::to_string(r) + ".1", "correct horse battery " + std::to_string(r));
  }
  setText("6.3.7.10", "5|Browse|3|Genres|12|Jazz|7|Smooth Jazz|7f");
  setNumber("6.3.7.11", 12);
  for (int m = 0; m < 15; ++m) {
    const std::string row = "6.3.7.12." + std::to_string(m);
    setText(row + ".0", "Last of " + std::to_string(m));
    setText(row + ".1", "http://radio.example.net/last/" + std::to_string(m));
    setNumber(row + ".2", 3);
    setText(row + ".3", "5|Browse|3|Genres|" + std::to_string(m) + "|x|2a");
    setText(row + ".4", "p" + std::to_string(m));
  }
  setNumber("11.7.0", 2);
}
}  // namespace

namespace {
// theQVTree takes one store for the process; the benchmark may run a
// function more than once, so the tree is built once, in a folder that goes
// with the process.
struct Folder {
  std::string path = benchFolder();
  ~Folder() { std::filesystem::remove_all(path); }
};

const Folder& folder() {
  static const Folder made;
  return made;
}

NVTreeFfs& persistedTree() {
  static NVTreeFfs* store = [] {
    auto* created = new NVTreeFfs(folder().path + "/nvtree.txt");
    theQVTree.init(created);
    STREAMER_InstallTreeVariables(kPlainVariables);
    BCQV_InstallRequests(BcQVRemoteRequests{});
    // The command-backed leaves are not read here: their loop is never served.
    static CSocketManager commands;
    STREAMER_BuildTree(0, commands);
    fillPersistedLeaves();
    return created;
  }();
  return *store;
}

// The bare system calls of a safe replacement: the text to a new file,
// synced, the old file kept as the backup by a hard link, the new one
// renamed over the old, the folder synced. False when a call failed.
bool writeSafely(const std::string& folderPath, const std::string& text) {
  const std::string file = folderPath + "/plain.txt";
  const std::string temporary = file + ".new";
  const std::string linked = file + ".link";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written) return false;
  ::unlink(linked.c_str());
  if (::link(file.c_str(), linked.c_str()) == 0) ::rename(linked.c_str(), (file + ".bak").c_str());
  if (::rename(temporary.c_str(), file.c_str()) != 0) return false;
  const int folderFd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = folderFd >= 0 && ::fsync(folderFd) == 0;
  if (folderFd >= 0) ::close(folderFd);
  return synced;
}

constexpr int kFlushesPerRound = 10;
}  // namespace

static void BM_FlushOfTheWholePersistedTree(benchmark::State& state) {
  NVTreeFfs& store = persistedTree();
  const std::string text = store.archiveText();
  const std::string plainFolder = folder().path;
  auto millisecondsEach = [](const std::function<bool()>& flush) {
    bool failed = false;
    const double seconds = sidebyside::secondsOf([&] {
      for (int i = 0; i < kFlushesPerRound && !failed; ++i) failed = !flush();
    });
    return failed ? -1.0 : 1e3 * seconds / kFlushesPerRound;
  };
  sidebyside::Comparison comparison{
      "flush of the whole persisted tree (" + std::to_string(text.size()) +
          " bytes) vs the same bytes written safely with bare system calls",
      "milliseconds per flush",
      {"nv_flush",
       [&] {
         return millisecondsEach([&] {
           store.flush();
           return true;
         });
       }},
      {"bare_write",
       [&] { return millisecondsEach([&] { return writeSafely(plainFolder, text); }); }}};
  sidebyside::run(state, comparison);
  state.counters["bytes"] = static_cast<double>(text.size());
}
SIDE_BY_SIDE(BM_FlushOfTheWholePersistedTree);
