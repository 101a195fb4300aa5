// Costs of the variable tree and its persistence: writing the NV tree file
// and a change by path that is observed and persisted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CountingObserver.h"
#include "NVTreeFfs.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVIntegerTblColumnT.h"
#include "QVObserver.h"
#include "QVString.h"
#include "QVStringTblCol.h"
#include "QVTree.h"
#include "SideBySide.h"

namespace {
std::string benchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtreebenchXXXXXX").string();
  if (mkdtemp(&pattern[0]) == nullptr) std::abort();
  return pattern;
}
}  // namespace

// A flush of 1,000 persisted variables (half integers, half 32-character
// strings): archive text, temporary file, sync, backup link, rename.
static void BM_FlushOf1000PersistedVariables(benchmark::State& state) {
  const std::string folder = benchFolder();
  {
    NVTreeFfs store(folder + "/nvtree.txt");
    store.disable();
    QVInteger number(123456, "number", 0, 4, INT_MIN, INT_MAX);
    QVString text(std::string(32, 't'), "text", 0, 0, 64);
    for (int i = 0; i < 1000; ++i) {
      const std::string path = std::to_string(6 + i / 250) + "." + std::to_string(i % 250);
      if (i % 2) {
        store.set(QVPath(path), number, 0);
      } else {
        store.set(QVPath(path), text, 0);
      }
    }
    for (auto _ : state) store.flush();
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FlushOf1000PersistedVariables)->Unit(benchmark::kMillisecond);

namespace {
constexpr int kFlushesPerRound = 10;

// A store the size of the device's whole schema, 854 persisted leaves, with
// the kind of values it holds: small numbers and settings, names, addresses,
// pass phrases, hex blobs, and a few table columns.
void fillLikeTheSchema(NVTreeFfs& store) {
  const std::string texts[] = {"",
                               "Living Room",
                               "http://radio.example.net/stations/1234/stream.m3u",
                               "correct horse battery",
                               "00:1a:2b:3c:4d:5e",
                               "6f1ed002ab5595859014ebf0951522d9",
                               "192.168.1.100"};
  const int numbers[] = {0, 1, 50, 44100, -1, 3600, 255, 20};
  QVTblEntry nine(9, "nine");
  QVTblEntry thirtyTwo(32, "thirty-two");
  int leaves = 0;
  for (int column = 0; column < 8; ++column, ++leaves) {
    QVIntegerTblColumnT<int> rows(0, "column", 0, INT_MIN, INT_MAX);
    rows.init(nine);
    for (unsigned row = 0; row < 9; ++row) rows.set(numbers[(row + column) % 8], row, false);
    for (unsigned row = 0; row < 9; ++row) store.set(QVPath("8." + std::to_string(column)), rows, row);
  }
  for (int column = 0; column < 6; ++column, ++leaves) {
    QVStringTblCol rows("", "names", 0, 0, 64);
    rows.init(thirtyTwo);
    for (unsigned row = 0; row < 32; ++row) rows.set(texts[(row + column) % 7], row, false);
    for (unsigned row = 0; row < 32; ++row) store.set(QVPath("9." + std::to_string(column)), rows, row);
  }
  for (int i = 0; leaves < 854; ++i, ++leaves) {
    const std::string path = std::to_string(10 + i / 200) + "." + std::to_string(i % 200);
    if (i % 3 == 2) {
      QVString text(texts[i % 7], "text", 0, 0, 100);
      store.set(QVPath(path), text, 0);
    } else {
      QVInteger number(numbers[i % 8], "number", 0, 4, INT_MIN, INT_MAX);
      store.set(QVPath(path), number, 0);
    }
  }
}

void syncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  fsync(fd);
  close(fd);
}

// What any crash-safe writer of these bytes does at least: a temporary file,
// written and synced, the old file kept as the backup and the new one
// renamed in, the folder synced.
void plainWrite(const std::string& folder, const std::string& bytes) {
  const std::string file = folder + "/plain.txt";
  const std::string temporary = file + ".tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  fsync(fd);
  close(fd);
  rename(file.c_str(), (folder + "/plain2.txt").c_str());
  rename(temporary.c_str(), file.c_str());
  syncFolder(folder);
}
}  // namespace

// The flush of the whole schema side by side with a plain write of the same
// bytes with the same syncs and renames.
static void BM_FlushOfTheSchemaAgainstAPlainWrite(benchmark::State& state) {
  const std::string folder = benchFolder();
  {
    NVTreeFfs store(folder + "/nvtree.txt");
    store.disable();
    fillLikeTheSchema(store);
    const std::string bytes = store.archiveText();
    sidebyside::Comparison comparison{
        "NV flush of 854 leaves vs plain write of its " + std::to_string(bytes.size()) + " bytes",
        "ms per flush",
        {"flush", [&] {
           return 1e3 * sidebyside::secondsOf([&] {
             for (int i = 0; i < kFlushesPerRound; ++i) store.flush();
           }) / kFlushesPerRound;
         }},
        {"plain write", [&] {
           return 1e3 * sidebyside::secondsOf([&] {
             for (int i = 0; i < kFlushesPerRound; ++i) plainWrite(folder, bytes);
           }) / kFlushesPerRound;
         }}};
    sidebyside::run(state, comparison);
  }
  std::filesystem::remove_all(folder);
}
SIDE_BY_SIDE(BM_FlushOfTheSchemaAgainstAPlainWrite);

// The processor time of a flush: the archive text of the same store, as the
// flush formats it and as the serialization library's archive writes it.
static void BM_ArchiveTextAgainstTheLibrarysArchive(benchmark::State& state) {
  NVTreeFfs store("/nonexistent/qvtree_bench/nvtree.txt");
  store.disable();
  fillLikeTheSchema(store);
  constexpr int kTextsPerRound = 50;
  std::size_t length = 0;
  sidebyside::Comparison comparison{
      "NV archive text of 854 leaves: own formatter vs library archive", "us per text",
      {"own formatter", [&] {
         return 1e6 * sidebyside::secondsOf([&] {
           for (int i = 0; i < kTextsPerRound; ++i) length += store.archiveText().size();
         }) / kTextsPerRound;
       }},
      {"library archive", [&] {
         return 1e6 * sidebyside::secondsOf([&] {
           for (int i = 0; i < kTextsPerRound; ++i) length += store.libraryArchiveText().size();
         }) / kTextsPerRound;
       }}};
  sidebyside::run(state, comparison);
  benchmark::DoNotOptimize(length);
}
SIDE_BY_SIDE(BM_ArchiveTextAgainstTheLibrarysArchive);

// A checked set by path of a persistent integer with one observer: lookup,
// node, observation, store update and the touch of the nvWrite variable
// (observed too, as the program's deferred flush does). The file is not
// written.
static void BM_SetByPathWithObserverAndPersistence(benchmark::State& state) {
  // The tree keeps its store for the whole process, and the benchmark may
  // run this function more than once. Nothing is flushed, so the file is
  // never created.
  static NVTreeFfs store(QVPath("11.2"), "/nonexistent/qvtree_bench/nvtree.txt");
  theQVTree.init(&store);
  theQVTree.add(QVPath("11"), new QVBranch("system", 1), false);
  theQVTree.add(QVPath("11.2"), new QVInteger(0, "nvWrite", 0, 1, 0, 1), false);
  theQVTree.add(QVPath("6"), new QVBranch("settings", 1), false);
  theQVTree.add(QVPath("6.1"), new QVInteger(0, "volume", 0, 4, INT_MIN, INT_MAX), true);
  CountingObserver flushTimer;
  CountingObserver observer;
  theQVTree.subscribe(QVPath("11.2"), flushTimer, true);
  theQVTree.subscribe(QVPath("6.1"), observer, true);
  const QVPath path("6.1");
  int value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(theQVTree.set(path, ++value, true));
  theQVTree.unsubscribe(QVPath("6.1"), observer);
  theQVTree.unsubscribe(QVPath("11.2"), flushTimer);
  theQVTree.remove(QVPath("6"));
  theQVTree.remove(QVPath("11"));
  benchmark::DoNotOptimize(observer.last);
}
BENCHMARK(BM_SetByPathWithObserverAndPersistence);

// A read by path of one row of a column two wildcard levels down.
static void BM_RowReadByPath(benchmark::State& state) {
  QVTree tree(QVPath(), true);
  tree.add(QVPath("8"), new QVBranch("lists", 1), false);
  tree.add(QVPath("8.i"), new QVTblEntry(9, "list"), false);
  tree.add(QVPath("8.i.1"), new QVBranch("items", 1), false);
  tree.add(QVPath("8.i.1.i"), new QVTblEntry(32, "item"), false);
  tree.add(QVPath("8.i.1.i.0"), new QVIntegerTblColumnT<int>(0, "id", 0, 0, 1000), false);
  const QVPath path("8.7.1.30.0");
  int value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tree.get(path, value));
  tree.remove(QVPath("8"));
}
BENCHMARK(BM_RowReadByPath);
