// The persistence store as the tree and the persistence decorator see it.
// The store keeps one stored value per persistent path in memory and writes
// them all to its file on flush.
#pragma once

#include "INVBase.h"
#include "QVPath.h"

class QVBase;

class INVTree {
 public:
  INVTree();
  virtual ~INVTree();

  // The stored value of a path, null when none is stored.
  virtual INVBase* getNV(const QVPath& path) = 0;
  // Stores row index of the variable's value under path; 0 when stored.
  virtual int set(const QVPath& path, QVBase& variable, unsigned index);
  // Final: afterwards flushIfEnabled writes nothing.
  void disable() { enabled_ = false; }
  // Loads the saved values; false when no file could be read.
  virtual bool restore() = 0;
  // Writes every stored value to the file now.
  virtual void flush() = 0;
  // Called after each stored change.
  virtual void save() = 0;
  // Creates the stored value that fits the variable under path.
  virtual INVBase* add(const QVPath& path, QVBase& variable) = 0;

  void flushIfEnabled();
  bool enabled() const { return enabled_; }

 private:
  INVTree(const INVTree&) = delete;
  INVTree& operator=(const INVTree&) = delete;

  bool enabled_;
};

// True when the stored value has the variable's kind (integer, or string for
// strings and blobs) and exactly its number of rows. A value saved under an
// older layout of the tree may not; it must then be neither read nor written
// row by row.
bool storedValueFits(const INVBase& stored, const QVBase& variable);
