/*
 * Writes a restore record to any stream as a heading and nine indented lines, in the order the
 * fields are declared. useUrl goes out as the number 1 or 0, so the stream's boolalpha setting
 * cannot change it.
 */
#include "StreamerRestoreObject.h"

std::ostream& operator<<(std::ostream& os, const StreamerRestoreObject& record) {
  return os << "SystemRestoreObject\n"
            << "   mode:        " << record.mode << "\n"
            << "   mimeType:    " << record.mimeType << "\n"
            << "   title:       " << record.title << "\n"
            << "   url:         " << record.url << "\n"
            << "   breadCrumbs: " << record.breadCrumbs << "\n"
            << "   playId:      " << record.playId << "\n"
            << "   type:        " << record.type << "\n"
            << "   rootPath:    " << record.rootPath << "\n"
            << "   useUrl:      " << (record.useUrl ? 1 : 0) << "\n";
}
