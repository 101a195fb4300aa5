// The interface of every variable of the tree. A class overrides only what it
// supports; an operation it does not implement stops the program, and so does
// a row other than 0 on a variable that is not a table.
//
// Results: read-side operations return a QVError (0 value available, else
// not); set and adjust return 0 changed, 1 unchanged, -1 rejected. Only 0
// counts as a change: only 0 notifies observers and is persisted.
//
// Operations come in pairs, plain and indexed by a row; scalar variables
// implement the plain forms (the indexed defaults accept row 0), table
// columns the indexed forms, and the tree always calls the indexed forms.
// Byte access moves a value in chunks by offset; integers are little-endian.
#pragma once

#include <ostream>
#include <string>

class QVObserver;

// The observers of a variable, as the observable that wraps it keeps them. A
// variable whose value comes in its own time (a command whose run ends)
// tells them through this; it keeps no list of its own.
class QVObservers {
 public:
  // The value of the row can be read now.
  virtual void tellValue(unsigned index) = 0;
  // No value came: the observers of row 0 are told as of a time-out.
  virtual void tellFailure() = 0;

 protected:
  ~QVObservers() = default;
};
// The bus engine's access cursor of the request being served; variables only
// pass it on.
struct QuilHandler;

typedef int QVError;

// Read-side results.
constexpr QVError QV_OK = 0;
constexpr QVError QV_NOT_AVAILABLE = -1;
// Results of set and adjust.
constexpr int QV_CHANGED = 0;
constexpr int QV_UNCHANGED = 1;
constexpr int QV_REJECTED = -1;

enum QVType {
  QVTypeInteger = 0,
  QVTypeString = 1,
  QVTypeBlob = 2,
  QVTypeUndefined = 3,
};

class QVBase {
 public:
  explicit QVBase(const std::string& name);
  virtual ~QVBase();

  // Called once by the tree when the variable is inserted under parent.
  virtual QVError init(QVBase& parent);

  virtual QVError get(std::string& value);
  virtual QVError get(std::string& value, unsigned index);
  virtual QVError get(int& value);
  virtual QVError get(int& value, unsigned index);
  // The text as the program itself keeps it. It differs from get only for a
  // variable that shows readers a mask in place of a secret; the store and
  // the program's own code read secrets this way, readers never do.
  virtual QVError getUnmasked(std::string& value, unsigned index);
  // What a reader would be shown of value held by this variable: the value
  // itself, except on a variable that keeps a secret, which shows its mask.
  // Traces of a write show the written value this way, as a read shows it.
  virtual std::string shownValue(const std::string& value) const;
  // Copies up to n bytes of the value from offset into p; returns the count.
  virtual unsigned get(char* p, unsigned n, unsigned offset);
  virtual unsigned get(char* p, unsigned n, unsigned index, unsigned offset);

  virtual int set(int value, bool check);
  virtual int set(int value, unsigned index, bool check);
  virtual int set(const std::string& value, bool check);
  virtual int set(const std::string& value, unsigned index, bool check);
  // The bus's raw write.
  virtual int set(unsigned char* p, unsigned n, unsigned offset);
  virtual int set(unsigned char* p, unsigned n, unsigned index, unsigned offset);

  virtual void touch();
  virtual void touch(unsigned index);
  virtual void invalidate();
  virtual int adjust(int delta, bool check);
  virtual int adjust(int delta, unsigned index, bool check);

  virtual QVError checkSet(int value);
  virtual QVError checkSet(int value, unsigned index);
  virtual QVError checkSet(const std::string& value);
  virtual QVError checkSet(const std::string& value, unsigned index);
  virtual QVError checkSet(const unsigned char* p, unsigned n, unsigned offset);
  virtual QVError checkGet();

  virtual unsigned size() const;
  virtual unsigned size(unsigned index) const;
  virtual unsigned maxSize() const;
  virtual unsigned dim() const;
  virtual bool isIndexed() const;
  virtual unsigned tblSize() const;
  virtual const std::string& name() const;
  virtual bool isDir() const;
  virtual QVType type() const;

  virtual void subscribe(QVObserver& observer, bool block);
  virtual void subscribe(QVObserver& observer, unsigned index, bool block);
  virtual void unsubscribe(QVObserver& observer);
  virtual void unsubscribe(QVObserver& observer, unsigned index);

  virtual QVError err();
  virtual QVError err(unsigned index);
  virtual void notifyTimeout(int code);
  virtual int attributes() const;
  virtual void notifyRemove();
  virtual bool isReadOnly() const;
  virtual void unobserved();
  virtual void unobserved(unsigned index);
  // Given by the observable that wraps the variable (null as it goes): who
  // tells the variable's observers. Ignored by default.
  virtual void observeThrough(QVObservers* observers);

  // Served to the bus-object adapter with the cursor of the request.
  virtual void Init(QuilHandler* cursor);
  virtual int GetNameStringId(QuilHandler* cursor, int value);
  virtual int GetMinValue(QuilHandler* cursor);
  virtual int GetMaxValue(QuilHandler* cursor);
  virtual int GetRenderType(QuilHandler* cursor);
  virtual int GetDisplayValue(QuilHandler* cursor, int value);

  virtual std::ostream& print(std::ostream& os) const;

 protected:
  // What an adjust sets: current + delta, clamped into minVal..maxVal. The
  // sum is taken wide, as the sum of two ints may not fit before clamping.
  static int clampedSum(int current, int delta, long long minVal, long long maxVal);

 private:
  QVBase(const QVBase&) = delete;
  QVBase& operator=(const QVBase&) = delete;

  std::string name_;
};

// Type letter, " (", name, ") ", then the variable's own print.
std::ostream& operator<<(std::ostream& os, const QVBase& variable);
