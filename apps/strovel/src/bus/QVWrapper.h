// Tree variables that expose one object of the bus engine's static tree.
// A wrapper keeps the object record, the engine's own type record of the
// object's type and its path, and serves every operation by opening an
// access cursor on the object and calling the type record's entries: there
// is no cached value, so every read asks the object and every write runs the
// object's set function and its effects.
//
// Integer operations work on objects of 1, 2 or 4 bytes; on any other size,
// or when the object refuses the read, they answer -1 (0 for the min, max
// and display answers). Lengths and offsets of byte access come from bus
// frames and are checked before they reach the object.
#pragma once

#include <cstdint>
#include <string>

#include "QVBase.h"
#include "QVPath.h"
#include "QuilObject.h"

class QVWrapper : public QVBase {
 public:
  QVWrapper(const std::string& typeName, const QuilObject* object,
            const QuilObjectHandlers* handlers, const QVPath& path);
  ~QVWrapper() override;

  using QVBase::adjust;
  using QVBase::checkSet;
  using QVBase::get;
  using QVBase::set;
  using QVBase::size;
  using QVBase::touch;

  // The object's text: size - 1 characters from offset 0, up to a zero byte.
  QVError get(std::string& value) override;
  // The object's number, unsigned, of its width.
  QVError get(int& value) override;
  // n bytes from offset; n, or 0 when the object refuses.
  unsigned get(char* p, unsigned n, unsigned offset) override;
  // 1 when the value equals a fresh read, else 0; the object is written in
  // both cases. -1 when the object refuses or the value does not fit its
  // width. The check flag is not used: checkSet is the caller's test.
  int set(int value, bool check) override;
  // As set(int), compared with a fresh string read.
  int set(const std::string& value, bool check) override;
  // n bytes at offset: 0 written, -1 refused.
  int set(unsigned char* p, unsigned n, unsigned offset) override;
  // Writes the current number back, so the object's set function runs.
  void touch() override;
  int adjust(int delta, bool check) override;
  // -1 for read-only objects and constants.
  QVError checkSet(int value) override;
  QVError checkSet(const std::string& value) override;
  QVError checkSet(const unsigned char* p, unsigned n, unsigned offset) override;
  unsigned size() const override;
  // The object's read-only flag (constants carry it too).
  bool isReadOnly() const override;
  // "NoName": the object has only a name id.
  const std::string& name() const override;
  QVType type() const override;

  // Served to the bus-object adapter.
  void Init(QuilHandler* cursor) override;
  // The object's name id (0 when it has none).
  int GetNameStringId(QuilHandler* cursor, int value) override;
  // The minimum and maximum as numbers (a pointer does not fit the result).
  int GetMinValue(QuilHandler* cursor) override;
  int GetMaxValue(QuilHandler* cursor) override;
  int GetRenderType(QuilHandler* cursor) override;
  // The display value as a number, read like the value when the type has no
  // display entry.
  int GetDisplayValue(QuilHandler* cursor, int value) override;

  virtual int minValue();
  virtual int maxValue();
  virtual int hasLeadByte();
  virtual int getLeadByte();
  virtual int spare();
  virtual int setLeadByte(unsigned char byte);

  // The wrapped type's name ("UInt8Param", ...), which name() does not show.
  const std::string& typeName() const { return QVBase::name(); }
  const QuilObject* object() const { return pObject_; }
  const QuilObjectHandlers* handlers() const { return pHandlers_; }
  const QVPath& path() const { return path_; }

 protected:
  // A cursor on the object with the wrapper's path, not yet opened.
  QuilHandler cursor(uint16_t length, uint16_t offset) const;
  void open(QuilHandler& cursor) const;
  // Reads 1, 2 or 4 bytes as an unsigned number of the object's width.
  bool castMinMax(const void* value, int& result) const;
  bool isReadOnlyObject() const;

 private:
  bool readNumber(uint16_t width, int& value, uint8_t (*entry)(QuilHandler*, uint8_t*));
  int limit(const void* (*entry)(QuilHandler*));

  const QuilObject* pObject_;
  const QuilObjectHandlers* pHandlers_;
  QVPath path_;
};

class QVConst8 : public QVWrapper {
 public:
  QVConst8(const QuilObject* object, const QVPath& path);
};

class QVUInt8Param : public QVWrapper {
 public:
  QVUInt8Param(const QuilObject* object, const QVPath& path);
};

class QVUInt8ParamTableRow : public QVWrapper {
 public:
  QVUInt8ParamTableRow(const QuilObject* object, const QVPath& path);
};

class QVUInt16Param : public QVWrapper {
 public:
  QVUInt16Param(const QuilObject* object, const QVPath& path);
};

class QVUInt16ParamTableRow : public QVWrapper {
 public:
  QVUInt16ParamTableRow(const QuilObject* object, const QVPath& path);
};

class QVUInt32Param : public QVWrapper {
 public:
  QVUInt32Param(const QuilObject* object, const QVPath& path);
};

class QVStringObj : public QVWrapper {
 public:
  QVStringObj(const QuilObject* object, const QVPath& path);
  QVType type() const override;
};

class QVSetFunct : public QVWrapper {
 public:
  QVSetFunct(const QuilObject* object, const QVPath& path);
  QVType type() const override;
};

class QVSetFunctObj : public QVWrapper {
 public:
  QVSetFunctObj(const QuilObject* object, const QVPath& path);
  QVType type() const override;
};

class QVSetFunctVariableSize : public QVWrapper {
 public:
  QVSetFunctVariableSize(const QuilObject* object, const QVPath& path);
  QVType type() const override;
  // The object's size function, asked without a cursor; the record's
  // default size when it has none.
  unsigned size() const override;

 private:
  const QuilSetFunctVariableSize* pVariableSizeObject_;
};
