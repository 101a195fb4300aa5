// Common base of every leaf: the read-only bit and the attribute bits.
#pragma once

#include <string>

#include "QVBase.h"

class QVLeaf : public QVBase {
 public:
  enum Flags {
    ReadOnly = 0x01,
    AttributeMask = 0x06,  // reported by attributes(), interpreted nowhere
  };

  QVLeaf(const std::string& name, int flags);

  bool isReadOnly() const override;
  int attributes() const override;

 private:
  const int flags_;
};
