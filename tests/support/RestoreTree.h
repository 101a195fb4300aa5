// The Streamer's restore rows and last-played leaves in a tree of their own,
// with the schema's limits, for tests and fuzz targets.
#pragma once

#include <string>

#include "MenuExtension.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVString.h"
#include "QVTree.h"

// The restore rows and the last-played leaves with the schema's limits.
class RestoreTree : public QVTree {
 public:
  static constexpr unsigned kMaxBreadCrumb = 1024;
  static constexpr int kMaxMimeType = 88;

  RestoreTree() : QVTree(QVPath(), true) {
    // Each branch goes in before the nodes beneath it, from 6 down to 6.3.7.
    add(QVPath("6"), new QVBranch("ExtInterface", 1), false);
    add(QVPath("6.3"), new QVBranch("Streamer", 1), false);
    add(QVPath("6.3.7"), new QVBranch("MediaStreamer", 1), false);
    add(QVPath("6.3.7.10"), new QVString("", "lastPlayedBreadCrumb", 0, 0, kUnlimited), false);
    add(QVPath("6.3.7.11"), new QVInteger(0, "lastProviderMode", 0, 4, 0, 2147483647), false);
    add(QVPath("6.3.7.12"), new QVBranch("providerLastPlayed", 1), false);
    // The bound is inclusive, so ProviderMode_LocalService gets a row too. The mode is the last
    // path element of its row: mode 2 has its row at 6.3.7.12.2 and its url at 6.3.7.12.2.1.
    for (int m = 0; m <= ProviderMode_LocalService; ++m) {
      const QVPath row(QVPath("6.3.7.12"), static_cast<unsigned char>(m));
      add(row, new QVBranch("providerLastPlayedEntry", 1), false);
      add(QVPath(row, 0), new QVString("", "title", 0, 0, kUnlimited), false);
      add(QVPath(row, 1), new QVString("", "url", 0, 0, kUnlimited), false);
      add(QVPath(row, 2), new QVInteger(0, "mimetype", 0, 1, 0, kMaxMimeType), false);
      // breadCrumb and playId take the 1024 limit, while title, url and lastPlayedBreadCrumb are
      // given kUnlimited.
      add(QVPath(row, 3), new QVString("", "breadCrumb", 0, 0, kMaxBreadCrumb), false);
      add(QVPath(row, 4), new QVString("", "playId", 0, 0, kMaxBreadCrumb), false);
    }
  }
  // Names just the top branch, under which the constructor put everything else.
  ~RestoreTree() override { remove(QVPath("6")); }

  std::string text(const std::string& path) {
    std::string value;
    get(QVPath(path), value);
    return value;
  }
  // The result stays -1 when get() leaves value unwritten, which tells that case from a stored 0.
  int number(const std::string& path) {
    int value = -1;
    get(QVPath(path), value);
    return value;
  }

 private:
  static constexpr unsigned kUnlimited = 2147483647;
};
