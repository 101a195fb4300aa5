// The program's one bus I/O on the Quil engine, installed as the tree's bus
// I/O when it is made.
#include "FatalReport.h"
#include "QVIoQuil.h"
#include "QuilTxQueue.h"

namespace {
IQVIo* pRvIo = nullptr;
}  // namespace

IQVIo* QVIo_create() {
  ASSERT_MSG(pRvIo == nullptr, "QVIo_create() - IQVIo must be a singleton");
  pRvIo = new QVIoQuil;
  QVIo_install(pRvIo);
  return pRvIo;
}

void QVIo_reset() {
  IQVIo* installed = QVIo_install(nullptr);
  if (installed != pRvIo) QVIo_install(installed);
  delete pRvIo;
  pRvIo = nullptr;
  QuilTxQueue::DropAll();
}
