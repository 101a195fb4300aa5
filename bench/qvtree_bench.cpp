// Costs of the variable tree and its persistence: writing the NV tree file
// and a change by path that is observed and persisted.
#include <benchmark/benchmark.h>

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
#include "QVTree.h"

// The benchmark has no bus engine to hand the tree's handlers to.
void installQVTreeHandlers(QVTree&) {}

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
