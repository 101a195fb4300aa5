// The program's one bus I/O of remote variables.
#include "FatalReport.h"
#include "IQVIo.h"

namespace {
IQVIo* pRvIo = nullptr;
}  // namespace

IQVIo* QVIo_install(IQVIo* io) {
  IQVIo* before = pRvIo;
  pRvIo = io;
  return before;
}

IQVIo* QVIo_get() {
  ASSERT_VALID_PTR(pRvIo);
  return pRvIo;
}
