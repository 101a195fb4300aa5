// An integer observer for the benchmarks: keeps the last value it was told.
#pragma once

#include "QVObserver.h"

class CountingObserver : public QVOInteger {
 public:
  CountingObserver() : QVOInteger("bench") {}
  using QVOInteger::notify;
  void notify(int value) override { last = value; }
  int last = 0;
};
