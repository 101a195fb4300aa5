// Costs of the variable classes on the paths the bus and the observers use.
#include <benchmark/benchmark.h>

#include <climits>

#include "CountingObserver.h"
#include "QVInteger.h"
#include "QVObservable.h"
#include "QVObserver.h"
#include "QVString.h"
#include "QVTree.h"

// A checked set through the chain the tree builds (node, observation,
// variable) that changes the value and tells one observer.
static void BM_CheckedSetWithOneObserver(benchmark::State& state) {
  QVTree::QVNode node(new QVObservable(new QVInteger(0, "bench", 0, 4, INT_MIN, INT_MAX)));
  node.init(node);
  CountingObserver observer;
  node.subscribe(observer, true);
  int value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(node.set(++value, true));
  }
  node.unsubscribe(observer);
  benchmark::DoNotOptimize(observer.last);
}
BENCHMARK(BM_CheckedSetWithOneObserver);

// A bus read of a 32-character string in one chunk and its terminator.
static void BM_StringByteRead(benchmark::State& state) {
  QVString text(std::string(32, 'x'), "bench", 0, 0, 64);
  char buffer[33];
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.get(buffer, sizeof buffer, 0));
    benchmark::DoNotOptimize(text.get(buffer, 1, 32));
  }
}
BENCHMARK(BM_StringByteRead);
