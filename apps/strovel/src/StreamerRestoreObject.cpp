/*
 * Writes a restore record as one run of labelled fields, quoting title, url, breadCrumbs, playId
 * and type so that empty values stay visible.
 */
#include "StreamerRestoreObject.h"

std::ostream& operator<<(std::ostream& os, const StreamerRestoreObject& record) {
  return os << "mode: " << record.mode << " mimeType: " << record.mimeType << " title: \""
            << record.title << "\" url: \"" << record.url << "\" breadCrumbs: \""
            << record.breadCrumbs << "\" playId: \"" << record.playId << "\" type: \""
            << record.type << "\" useUrl: " << record.useUrl;
}
