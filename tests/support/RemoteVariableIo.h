// Base of the recording bus I/Os that tests and fuzz targets hand to remote
// variables: remote variables only set, get and wait, so the rest of the
// interface does nothing here.
#pragma once

#include "IQVIo.h"

class RemoteVariableIo : public IQVIo {
 public:
  void Configure(bool, bool) override {}
  int EventFromOwnAddress(const QVPathPair*, unsigned char, const unsigned char*, unsigned char,
                          const QuilEvent&) override {
    return 0;
  }
  int Event(const QVPathPair*, unsigned char, const unsigned char*, const unsigned char*,
            unsigned char, const QuilEvent&) override {
    return 0;
  }
};
