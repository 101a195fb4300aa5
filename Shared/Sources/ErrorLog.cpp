/*
 * Routes error codes through one process-wide hook table, swapped by value so a caller can restore
 * it.
 */
#include "ErrorLog.h"

namespace {
ErrorHooks gHooks = {nullptr};
}  // namespace

ErrorHooks ERROR_InstallHooks(const ErrorHooks& hooks) {
  const ErrorHooks before = gHooks;
  gHooks = hooks;
  return before;
}

uint8_t ERROR_LogError(uint8_t code) { return gHooks.logError ? gHooks.logError(code) : 0; }
