// The module's configuration entries and service accounts.
//
// Register 69 "CnE": requests [operation][length][path or key][value]; R
// reads an entry, W writes one (a single zero byte is the empty value), P
// reads a persistent parameter, U writes one ([value] as 4 bytes, least
// significant first, kept as the text "0x%08x:0x00000000" that a read of it
// answers). A read is answered on register 69 with the value as text.
//
// Register 208 "ServiceCmd": [service][subcommand][length][text].
// Subcommand 1 is the user name, 2 the password (with text a write, without
// a read, answered with the text), 3 asks for the account status, 14 logs
// the device in, 15 logs it out; those three are answered [service]
// [subcommand][0][status]. New credentials are tried at the next status
// request, as a login.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ModuleCodec.h"

namespace modulefake {

class ModuleServices {
 public:
  static constexpr uint8_t kRegCne = 69;
  static constexpr uint8_t kRegServiceCmd = 208;

  using Answers = std::vector<std::pair<uint8_t, Bytes>>;
  using Note = std::function<void(const std::string&)>;

  explicit ModuleServices(Note note);

  // The answers (register, data) to a long write from the host.
  Answers answer(uint8_t reg, const Bytes& data);

  std::map<std::string, std::string>& entries() { return entries_; }
  std::map<std::string, std::string>& persistentParameters() { return persistentParameters_; }
  // Every register-69 request, in order: "R path", "W path=value", "P key",
  // "U key=value".
  const std::vector<std::string>& requests() const { return requests_; }

  // The control command "account": <service> shows the account (the
  // password by its length); <service> credentials <user> <password> stores
  // both; <service> refuse-logout <status>|off makes logouts fail with that
  // status, keeping the account as it was. False with the reason on words
  // it does not take.
  bool control(const std::vector<std::string>& words, std::vector<std::string>& lines,
               std::string& error);

 private:
  struct Account {
    Bytes username;
    Bytes password;
    uint8_t status = 0;
    std::optional<uint8_t> refuseLogout;  // the status a refused logout answers
    bool changed = false;                 // credentials written since the last login
  };

  Answers cne(const Bytes& data);
  Answers serviceCmd(const Bytes& data);

  Note note_;
  std::map<std::string, std::string> entries_;
  std::map<std::string, std::string> persistentParameters_;
  std::vector<std::string> requests_;
  std::map<uint8_t, Account> accounts_;
};

}  // namespace modulefake
