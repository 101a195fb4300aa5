// A variable's address in the tree: a PATH record with conversions to and
// from dotted text, concatenation, comparison and table-row handling.
#pragma once

#include <ostream>
#include <string>

#include "PathRecord.h"

class QVPath {
 public:
  QVPath();
  explicit QVPath(unsigned char level);
  // The record must be valid; this is the form used with PATH constants.
  QVPath(const PATH& path);
  // Text forms parse dotted text; the result may hold invalid levels.
  QVPath(const char* s);
  QVPath(const std::string& s);
  QVPath(const QVPath& first, const QVPath& second);
  QVPath(const QVPath& path, unsigned char level);
  QVPath(const QVPath& other);
  // Copies the record only; the text is rebuilt by the next str().
  QVPath& operator=(const QVPath& other);
  virtual ~QVPath();

  // The first count levels of a record from outside (a bus frame) as a path
  // that names a variable: false, with out untouched, for a count of 0, over
  // 20 or beyond the record's own, or a level the tree does not use. No
  // QVPath is made of such a record.
  static bool fromRecord(const PATH& record, unsigned count, QVPath& out);

  unsigned depth() const { return p_.NumLevels; }
  void getPath(PATH& destination) const { destination = p_; }
  bool isValid() const;
  // The text form; the reference stays valid until the next call on this path.
  const std::string& str() const;
  // True when a wildcard level has a level before and after it.
  bool pathIndexed() const;
  // Writes the tree's child slot of each level (level + 1, the wildcard 0)
  // and returns the number of levels.
  unsigned nodeIndices(unsigned char* destination) const;

  bool operator==(const QVPath& other) const;
  bool operator!=(const PATH& other) const;

  void pushLevel(unsigned char level);
  void append(const QVPath& other);
  QVPath& append(const char* subpath);
  QVPath& operator--();
  // Replace the first wildcard levels, in argument order.
  QVPath& setIndex(unsigned char index);
  QVPath& setIndex(unsigned char first, unsigned char second);
  QVPath& setIndex(unsigned char first, unsigned char second, unsigned char third);

 private:
  void parse(const char* text, size_t length);
  void replaceWildcard(unsigned char index, unsigned& from);

  PATH p_;
  mutable std::string text_;
};

std::ostream& operator<<(std::ostream& os, const QVPath& path);

// The path with no levels: "no path" for observers and the NV store.
extern const QVPath theEmptyQVPath;
