// One value kept by the persistence store for one variable path: an integer,
// a string, or a table of either. Gets and sets return 0 on success and -1
// where the value does not hold that kind of data.
#pragma once

#include <string>

class INVBase {
 public:
  virtual ~INVBase();

  virtual int get(int& out) = 0;
  virtual int get(int& out, unsigned index) = 0;
  virtual int get(std::string& out) = 0;
  virtual int get(std::string& out, unsigned index) = 0;
  // Stored values are typed: the byte forms copy nothing and store nothing.
  virtual unsigned get(char* p, unsigned n, unsigned offset) = 0;
  virtual unsigned get(char* p, unsigned n, unsigned index, unsigned offset) = 0;
  virtual int set(int value) = 0;
  virtual int set(int value, unsigned index) = 0;
  virtual int set(const std::string& value) = 0;
  virtual int set(const std::string& value, unsigned index) = 0;
  virtual int set(const unsigned char* p, unsigned n, unsigned offset) = 0;
  virtual int set(const unsigned char* p, unsigned n, unsigned index, unsigned offset) = 0;
  // 0 integer, 1 string.
  virtual int type() const = 0;
  // Bytes of one entry.
  virtual unsigned size() const = 0;
  virtual unsigned size(unsigned index) const = 0;
  // Number of entries.
  virtual unsigned tblSize() const = 0;
};
