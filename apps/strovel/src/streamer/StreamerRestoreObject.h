// What was last played on one provider, as the restore rows of the variable
// tree keep it, and how it is brought back: by walking its breadcrumb or, for
// radio streams that cannot be found again in the menus, by its URL.
#pragma once

#include <ostream>
#include <string>

#include "QVPath.h"

struct StreamerRestoreObject {
  static constexpr const char* kServiceRestoreType = "serviceRestore";
  static constexpr const char* kFavoriteType = "favorite";

  int mode = 0;
  int mimeType = 0;
  std::string title;
  std::string url;
  std::string breadCrumbs;
  std::string playId;
  std::string type;
  QVPath rootPath;
  bool useUrl = false;
};

// The record as a block of lines, one per field, each ended with a line end.
std::ostream& operator<<(std::ostream& os, const StreamerRestoreObject& record);
