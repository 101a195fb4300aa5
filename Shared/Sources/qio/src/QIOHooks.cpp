/*
 * Keeps one process-wide pair of program callbacks and forwards events and quit requests to it,
 * with a fixed fallback where a callback is null.
 */
#include "QIOHooks.h"

#include <cstdlib>

namespace {
QioHooks gHooks = {nullptr, nullptr};
}  // namespace

QioHooks QIO_InstallHooks(const QioHooks& hooks) {
  const QioHooks before = gHooks;
  gHooks = hooks;
  return before;
}

int QIO_LocalEvent(const QuilAddress& device, uint16_t id, uint16_t data1, uint16_t data2) {
  return gHooks.localEvent ? gHooks.localEvent(device, id, data1, data2) : 1;
}

void QIO_Quit() {
  if (gHooks.quit == nullptr) std::exit(0);
  gHooks.quit();
}
