/*
 * Answers two request registers from memory: one reads and writes named entries, the other handles
 * the accounts of music services. answer() picks the handler by register and returns the register
 * and bytes to send, or nothing when a request has no answer. Entries, persistent parameters and
 * account states last as long as the object, so a write shows in later reads. requests_ keeps the
 * entry requests in order, and control() lets a test inspect or change an account directly.
 */
#include "ModuleServices.h"

#include <cstdio>
#include <stdexcept>

namespace modulefake {

namespace {

constexpr uint8_t kCneRead = 0x52;
constexpr uint8_t kCneWrite = 0x57;
constexpr uint8_t kCnePersistentRead = 0x50;
constexpr uint8_t kCnePersistentWrite = 0x55;

constexpr uint8_t kPandora = 2;
constexpr uint8_t kSiriusXm = 5;
constexpr uint8_t kUsername = 1;
constexpr uint8_t kPassword = 2;
constexpr uint8_t kStatus = 3;
constexpr uint8_t kLogin = 14;
constexpr uint8_t kLogout = 15;

constexpr uint8_t kSuccess = 0;

struct KnownAccount {
  uint8_t service;
  const char* username;
  const char* password;
  uint8_t signedOut;    // before any login and after a logout
  uint8_t loginFailed;  // after a login with other credentials
};
// The accounts the services know: a login with these credentials succeeds.
const KnownAccount kKnownAccounts[] = {
    {kPandora, "listener@example.com", "pandora-pw", 2, 2},  // InvalidLogin
    {kSiriusXm, "sirius-listener", "sirius-pw", 21, 14},     // LoginRequired, AuthFailed
};

const KnownAccount& knownAccount(uint8_t service) {
  for (const KnownAccount& known : kKnownAccounts)
    if (known.service == service) return known;
  // serviceCmd() checks accounts_ first, which the constructor fills from the same table, so a
  // service accepted there is found here.
  throw std::out_of_range("no account service " + std::to_string(service));
}

// Writes the value as eight hex digits and a zero second half: 189 gives "0x000000bd:0x00000000",
// the form of the initial HWID entry.
std::string persistentParameterText(uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08x:0x00000000", value);
  return text;
}

// Where char is signed, a byte such as 0xC8 would otherwise read as a negative number and spoil
// lengths and codes.
uint8_t byteAt(const Bytes& data, size_t at) { return static_cast<uint8_t>(data[at]); }

}  // namespace

ModuleServices::ModuleServices(Note note)
    : note_(std::move(note)),
      entries_{{"Application/NetIF/mode", "wireless"},
               {"Application/NetIF/CurrentMode", "wireless"},
               {"Networking/IpCfg/DeviceName", "Streamer"},
               {"cneGroup/VendorVersion", "V4.2.1"},
               {"AirTunes/Password", ""}},
      persistentParameters_{{"HWID", "0x000000bd:0x00000000"}} {
  for (const KnownAccount& known : kKnownAccounts)
    accounts_[known.service].status = known.signedOut;
}

ModuleServices::Answers ModuleServices::answer(uint8_t reg, const Bytes& data) {
  if (reg == kRegCne) return cne(data);
  if (reg == kRegServiceCmd) return serviceCmd(data);
  return {};
}

ModuleServices::Answers ModuleServices::cne(const Bytes& data) {
  // The layout is operation, path length, path, then the value. The first test guards the reading
  // of byte 1, the second the path: a length of 4 needs at least 6 bytes.
  if (data.size() < 2 || data.size() < 2u + byteAt(data, 1)) {
    note_("CnE request of " + std::to_string(data.size()) + " bytes too short, ignored");
    return {};
  }
  const uint8_t operation = byteAt(data, 0);
  const std::string path = data.substr(2, byteAt(data, 1));
  const Bytes rest = data.substr(2u + byteAt(data, 1));
  switch (operation) {
    case kCneRead: {
      note_("CnE read " + path);
      requests_.push_back("R " + path);
      auto found = entries_.find(path);
      // An unknown path is answered with an empty value, not left without an answer.
      return {{kRegCne, found == entries_.end() ? "" : found->second}};
    }
    case kCneWrite: {
      // The value ends at the first zero byte or, without one, at the end of the data.
      const std::string value = rest.substr(0, rest.find('\0'));
      entries_[path] = value;
      note_("CnE write " + path + " (" + std::to_string(value.size()) + " bytes)");
      requests_.push_back("W " + path + "=" + value);
      return {};
    }
    case kCnePersistentRead: {
      requests_.push_back("P " + path);
      auto found = persistentParameters_.find(path);
      return {{kRegCne, found == persistentParameters_.end() ? "" : found->second}};
    }
    case kCnePersistentWrite: {
      uint32_t value = 0;
      // The lowest byte comes first: BD 00 00 00 gives 189. Missing bytes count as zero, and those
      // after the fourth are ignored.
      for (size_t i = 0; i < 4 && i < rest.size(); ++i)
        value |= uint32_t{byteAt(rest, i)} << (8 * i);
      persistentParameters_[path] = persistentParameterText(value);
      requests_.push_back("U " + path + "=" + std::to_string(value));
      return {};
    }
    default: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", operation);
      note_(std::string("CnE operation ") + hex + " unknown, ignored");
      return {};
    }
  }
}

ModuleServices::Answers ModuleServices::serviceCmd(const Bytes& data) {
  // Needs service, subcommand and length. The count() test also keeps accounts_[service] below
  // from creating an account for an unknown service.
  if (data.size() < 3 || accounts_.count(byteAt(data, 0)) == 0) {
    note_("ServiceCmd for no known service, ignored");
    return {};
  }
  const uint8_t service = byteAt(data, 0);
  const uint8_t subcommand = byteAt(data, 1);
  const uint8_t length = byteAt(data, 2);
  Account& account = accounts_[service];
  const KnownAccount& known = knownAccount(service);
  if (subcommand == kUsername || subcommand == kPassword) {
    Bytes& field = subcommand == kUsername ? account.username : account.password;
    // Length 0 asks for the stored field, answered behind a three-byte header; any other length
    // sets the field and gets no answer.
    if (length == 0) {
      Bytes answer{static_cast<char>(service), static_cast<char>(subcommand),
                   static_cast<char>(field.size())};
      return {{kRegServiceCmd, answer + field}};
    }
    field = data.substr(3, length);
    account.changed = true;
    return {};
  }
  // A status request after new credentials tries them as a login would. Clearing the mark makes
  // further status requests repeat that result until a field is written again.
  if (subcommand == kLogin || (subcommand == kStatus && account.changed)) {
    account.changed = false;
    const bool matches = account.username == known.username && account.password == known.password;
    account.status = matches ? kSuccess : known.loginFailed;
  } else if (subcommand == kLogout) {
    // A refused logout reports the injected status and leaves the account's own status as it was.
    if (account.refuseLogout) {
      return {{kRegServiceCmd, Bytes{static_cast<char>(service), static_cast<char>(subcommand), 0,
                                     static_cast<char>(*account.refuseLogout)}}};
    }
    // The credentials stay stored, so a later login can succeed without sending them again.
    account.status = known.signedOut;
  } else if (subcommand != kStatus) {
    note_("ServiceCmd subcommand " + std::to_string(subcommand) + " unknown, ignored");
    return {};
  }
  return {{kRegServiceCmd, Bytes{static_cast<char>(service), static_cast<char>(subcommand), 0,
                                 static_cast<char>(account.status)}}};
}

bool ModuleServices::control(const std::vector<std::string>& words, std::vector<std::string>& lines,
                             std::string& error) {
  const char* const usage =
      "account <service> [credentials <user> <password> | refuse-logout <status>|off]";
  if (words.empty()) {
    error = "missing argument";
    return false;
  }
  // std::stoi throws on text that is not a number, which is left to the caller.
  const int service = std::stoi(words[0]);
  auto found = accounts_.find(static_cast<uint8_t>(service));
  // The range is tested on the full number, as the cast alone would turn 258 into 2 and find
  // Pandora.
  if (service < 0 || service > 255 || found == accounts_.end()) {
    error = "no account service " + std::to_string(service);
    return false;
  }
  Account& account = found->second;
  if (words.size() == 1) {
    lines = {"username " + account.username,
             "password of " + std::to_string(account.password.size()) + " bytes",
             "status " + std::to_string(account.status)};
    return true;
  }
  if (words[1] == "credentials" && words.size() == 4) {
    // Does not set the changed mark as a field write does, so the new credentials are not tried by
    // a status request on this account alone; a login command tries them.
    account.username = words[2];
    account.password = words[3];
    return true;
  }
  if (words[1] == "refuse-logout" && words.size() == 3) {
    if (words[2] == "off") {
      account.refuseLogout.reset();
    } else {
      account.refuseLogout = static_cast<uint8_t>(std::stoi(words[2]) & 0xFF);
    }
    return true;
  }
  error = usage;
  return false;
}

}  // namespace modulefake
