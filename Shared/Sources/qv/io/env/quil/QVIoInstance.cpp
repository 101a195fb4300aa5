// The program's one bus I/O on the Quil engine, installed as the tree's bus
// I/O when it is made.
#include "FatalReport.h"
#include "QVIoQuil.h"

namespace {
IQVIo* pRvIo = nullptr;
}  // namespace

IQVIo* QVIo_create() {
  ASSERT_MSG(pRvIo == nullptr, "QVIo_create() - IQVIo must be a singleton");
  pRvIo = new QVIoQuil;
  QVIo_install(pRvIo);
  return pRvIo;
}
