// The program's one bus I/O. Kept apart from QVIoQuil so that a test that
// defines its own QVIo_get can still link the implementation.
#include "FatalReport.h"
#include "QVIoQuil.h"

namespace {
IQVIo* pRvIo = nullptr;
}  // namespace

IQVIo* QVIo_create() {
  ASSERT_MSG(pRvIo == nullptr, "QVIo_create() - IQVIo must be a singleton");
  pRvIo = new QVIoQuil;
  return pRvIo;
}

IQVIo* QVIo_get() {
  ASSERT_VALID_PTR(pRvIo);
  return pRvIo;
}
