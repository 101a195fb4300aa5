// Writes the NV tree file's text archive without the serialization library's
// stream machinery: the same bytes as the library's text output archive
// writes for the store (its header, the class information at each class's
// first occurrence, class numbers in the order the library hands them out,
// object numbers of the stored values, and the final line end), with numbers
// formatted straight into one string.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class NVTreeOArchive {
 public:
  // The stored value classes, as the file names them.
  enum Class { kInteger, kString, kIntegerTable, kStringTable, kClassCount };

  // Starts with the archive header; NVIntegerFfs and NVStringFfs are
  // registered first, as the store's serialize function does.
  NVTreeOArchive();

  // The map: the element count before the elements.
  void beginMap(std::size_t count);
  // One element: its key, then a pointer to a stored value of the class,
  // whose fields follow through the calls below.
  void beginEntry(const std::string& key, Class valueClass);
  void integer(int value);
  void text(const std::string& value);
  void integers(const std::vector<int>& values);
  void texts(const std::vector<std::string>& values);

  // The archive, ended.
  const std::string& finish();

 private:
  // A class the library gives a number to when it first meets it.
  struct Known {
    int number = -1;
    bool described = false;
  };
  enum Delimiter { kNone, kSpace, kLineEnd };

  void token();
  void number(long long value);
  void unsignedNumber(std::size_t value);
  void string(const std::string& value);
  // The class information (tracking and version) of a class saved as an
  // object, at its first occurrence.
  void describeOnce(Known& known, bool tracked);
  Known& numbered(Known& known);

  std::string out_;
  Delimiter delimiter_ = kNone;
  int nextClassNumber_ = 0;
  int nextObjectNumber_ = 0;
  Known values_[kClassCount];
  Known map_, pair_, base_, intVector_, stringVector_;
};
