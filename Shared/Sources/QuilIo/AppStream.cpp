/*
 * Looks up "capp" on every call, so no stream pointer is kept.
 */
#include "AppStream.h"

#include "dbstrm.h"

std::ostream& QUILIO_AppStream() {
  std::ostream* stream = FindDebugStream("capp");
  return stream != nullptr ? *stream : nullOstream();
}
