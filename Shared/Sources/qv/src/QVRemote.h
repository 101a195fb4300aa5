// Variables that mirror a value held by another bus device. Reading one
// without a value asks the device, writing one sends the new value, and the
// device's answers arrive as byte sets on the local path. All traffic goes
// through the program's bus I/O (QVIo_get).
#pragma once

#include <string>

#include "IQVIo.h"
#include "QVHexBytes.h"
#include "QVInteger.h"
#include "QVPath.h"
#include "QVString.h"

class QVRemote {
 public:
  QVRemote(const QVPath& path, const QVPath& devQVPath, const unsigned char address[3],
           unsigned char ack);
  virtual ~QVRemote();

  // 254: every port of the bus engine.
  virtual unsigned char port() const;

 protected:
  // Forgets the value and asks the device for it.
  void rx();
  // Sends the local value to the device: QVIO_SENT when the bus I/O took it.
  int tx();
  // True when no transfer of the local path is pending (after waiting).
  bool waitIdle();
  // Completes a local set that gave result: a change, or an unchanged value
  // the device has not confirmed, is sent; a value the bus I/O refuses at once
  // is not the device's, so value gets previous back and the set is rejected.
  template <typename Value>
  int sendSet(int result, bool readOnly, Value& value, const Value& previous);
  // A read-only variable asks the device, a writable one sends its value.
  void touchRemote(bool readOnly);
  // Forgets a value that is not kept, and asks the device unless blocked.
  void subscribeRemote(bool keepValue, bool block);

  bool valid_;
  QVPath devQVPath;
  unsigned char devAddress_[3];
  QVPath path_;
  unsigned char ack_;

 private:
  QVPathPair pathPair(PATH& remote, PATH& local) const;
};

class QVRemoteInteger : public QVInteger, public QVRemote {
 public:
  QVRemoteInteger(const QVPath& path, const QVPath& devQVPath, const unsigned char address[3],
                  int value, int nBytes, bool keepValue, int flags, const std::string& name,
                  int min, int max, unsigned char ack);

  using QVInteger::get;
  using QVInteger::set;
  using QVInteger::size;
  using QVInteger::subscribe;
  using QVInteger::touch;

  // -1 until the device has given a value.
  QVError get(int& value) override;
  // The bytes of the local value, whether the device confirmed it or not.
  unsigned get(char* p, unsigned n, unsigned offset) override;
  // Sends a changed value, and an unchanged one the device has not confirmed.
  int set(int value, bool check) override;
  // The device's value, little-endian.
  int set(unsigned char* p, unsigned n, unsigned offset) override;
  void touch() override;
  void invalidate() override;
  QVError checkGet() override;
  unsigned size() const override;
  void subscribe(QVObserver& observer, bool block) override;

 private:
  int nBytes;
  bool keepValue_;
};

class QVRemoteString : public QVString, public QVRemote {
 public:
  QVRemoteString(const QVPath& path, const QVPath& devQVPath, const unsigned char address[3],
                 int nBytes, bool keepValue, int flags, const std::string& name,
                 unsigned char ack);

  using QVString::get;
  using QVString::set;
  using QVString::subscribe;
  using QVString::touch;

  QVError get(std::string& value) override;
  unsigned get(char* p, unsigned n, unsigned offset) override;
  int set(const std::string& value, bool check) override;
  // The device's text, up to its first zero byte; the last byte given is
  // taken as the terminator.
  int set(unsigned char* p, unsigned n, unsigned offset) override;
  void touch() override;
  void invalidate() override;
  QVError checkGet() override;
  void subscribe(QVObserver& observer, bool block) override;
  std::ostream& print(std::ostream& os) const override;

 protected:
  bool keepValue_;
  int nBytes;
};

// Binary data of a device held as hexadecimal text; the byte operations
// encode and decode.
class QVRemoteBlob : public QVHexBytes<QVRemoteString> {
 public:
  QVRemoteBlob(const QVPath& path, const QVPath& devQVPath, const unsigned char address[3],
               int nBytes, bool keepValue, int flags, const std::string& name,
               unsigned char ack);
};
