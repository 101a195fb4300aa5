// Tree variables that stand for settings living in the streaming module: its
// IP configuration, its device name and the authentication coprocessor's
// device id. Subscribing asks for a fresh value from the module; a typed set
// (integer or text) that the variable accepts hands the new value on, which
// becomes a module task. A set from raw bytes only stores: that is how the
// module's answers are stored, so an answer never travels back.
//
// The requests go through a table the program installs at start-up (the
// streamer's request wrappers); nothing here waits for the module.
#pragma once

#include <map>
#include <string>

#include "BcNetworkSettings.h"
#include "QVInteger.h"
#include "QVPath.h"
#include "QVString.h"

// What the module-backed variables ask of the program. A null entry makes the
// request a logged no-op.
struct BcQVRemoteRequests {
  void (*refreshDeviceName)();
  void (*refreshNetworkCfg)(int kind);
  void (*setDeviceName)(const std::string& name);
  void (*setNetworkCfg)(const BcNetworkSettings& settings);
  void (*refreshWiFiCfg)(int item);
  void (*setWiFiCfgString)(int item, const std::string& value);
  void (*setWiFiCfgValue)(int item, int value);
  // Asks the coprocessor for its device id; the answer is stored into the
  // device-id variable with checking off.
  void (*requestAcpDeviceId)();
};

// Installs the program's requests (copied), returning those installed before.
BcQVRemoteRequests BCQV_InstallRequests(const BcQVRemoteRequests& requests);

// Paths of the module-backed variables the hooks know by name.
namespace bcqv {
extern const char* const kDeviceNamePath;    // 6.3.7.9.1
extern const char* const kAssignMethodPath;  // 6.3.7.9.0.2
extern const char* const kAdminIpPath;       // 6.3.7.9.0.3
extern const char* const kAdminNetmaskPath;  // 6.3.7.9.0.4
extern const char* const kAdminGatewayPath;  // 6.3.7.9.0.5
extern const char* const kAdminDnsPath;      // 6.3.7.9.0.6
extern const char* const kAcpDeviceIdPath;   // 6.6.1.3.0
const BcQVRemoteRequests& requests();
// True when the request is installed; otherwise logs that it is missing.
bool requestInstalled(bool installed, const char* name);
}  // namespace bcqv

// The mixin: the variable's own path and the two hooks.
class BcQVRemote {
 public:
  // A table path cut in three: the levels before the row, the row, the rest.
  struct SplitPath {
    std::string prefix;
    std::string index;
    std::string rest;
  };

  explicit BcQVRemote(const QVPath& path);
  virtual ~BcQVRemote();

  // Asks the streamer for a fresh value.
  virtual void rx();
  // Hands the variable's new value (already stored) to the streamer.
  virtual void tx();
  // The path is one of the network settings of paramByPath.
  virtual bool hasHandler();

  void subscribe(bool block);
  QVError checkGet();

  const QVPath& path() const { return path_; }

  // Dotted path -> network parameter kind (BcNetworkParam).
  static std::map<std::string, int> paramByPath;

 protected:
  QVPath path_;
  SplitPath rpo_;
};

class BcQVRemoteInteger : public BcQVRemote, public QVInteger {
 public:
  BcQVRemoteInteger(const QVPath& path, int value, const std::string& name, int flags,
                    unsigned size, int min, int max);
  using QVInteger::checkSet;
  using QVInteger::get;
  using QVInteger::set;
  using QVInteger::subscribe;
  // Stores as QVInteger does; a value it accepted (changed or not) goes on
  // to tx. Answers what the store answered.
  int set(int value, bool check) override;
  // Texts are refused.
  int set(const std::string& value, bool check) override;
  QVError checkGet() override;
  void subscribe(QVObserver& observer, bool block) override;
};

class BcQVRemoteString : public BcQVRemote, public QVString {
 public:
  BcQVRemoteString(const QVPath& path, const std::string& value, const std::string& name, int flags,
                   unsigned minLen, unsigned maxLen);
  using QVString::checkSet;
  using QVString::get;
  using QVString::set;
  using QVString::subscribe;
  // Integers are refused.
  int set(int value, bool check) override;
  // Stores as QVString does; an accepted text goes on to the mixin's own tx
  // (not a subclass's). Answers what the store answered.
  int set(const std::string& value, bool check) override;
  QVError checkGet() override;
  void subscribe(QVObserver& observer, bool block) override;
};

// The coprocessor's device id, read-only. It holds a value only from a
// stored answer until the next subscription, which asks for a new one.
class QVAcpIdString : public QVString {
 public:
  explicit QVAcpIdString(const std::string& name);
  using QVString::get;
  using QVString::set;
  using QVString::subscribe;
  QVError get(std::string& value) override;
  // Every accepted store counts as a change, so a repeated id notifies the
  // subscribers again. A refused write keeps the previous id.
  int set(const std::string& value, bool check) override;
  QVError checkGet() override;
  void subscribe(QVObserver& observer, bool block) override;

 private:
  bool valid_;
};
