// The control commands a test gives the module, one a line, with the same
// texts and answers as the Python stand-in's control port: each answer ends
// with a line "OK" or "ERR <reason>".
//
//   packet <type> <reg> [hex bytes]  send a packet (types 0-1 take two bytes)
//   set <reg> [hex bytes]            change a stored value (answered on the next read)
//   message <scrid> <text>           show a message view (| separates its lines)
//   data no-listpos|shrink <n>|short|no-stream|no-rows <title>
//                                    the next status update drops the list position; the
//                                    current list keeps its first n rows; the next view is
//                                    cut in half; the next stream asked for does not play;
//                                    the next view of the list titled so shows none of its
//                                    rows (its list position still counts them)
//   cne <path> [value]               set a configuration entry the module answers
//   persparam <key> [value]          set a persistent parameter the module answers
//   account <service> [credentials <user> <password> | refuse-logout <status>|off]
//   menu <file>                      browse the menu of that file, from its home list
//   silence <seconds>                answer nothing for that long (on the module's clock)
//   entry <path>                     the value of a configuration entry
//   entries                          the configuration entries, path=value
//   requests                         every CnE request so far
//   log                              every packet line so far
#pragma once

#include <string>
#include <vector>

#include "ModuleCore.h"

namespace modulefake {

class ModuleControl {
 public:
  explicit ModuleControl(ModuleCore& core) : core_(core) {}

  // The answer to one command line, each of its lines ended by a newline.
  std::string handle(const std::string& line);

 private:
  using Words = std::vector<std::string>;
  using Lines = std::vector<std::string>;

  Lines run(const std::string& line, const Words& words);
  Lines packet(const Words& words);
  Lines data(const Words& words);
  Lines setStoredText(const std::string& line, const Words& words);
  Lines account(const Words& words);
  Lines menu(const std::string& path);
  Lines entry(const std::string& path);
  Lines listed(Lines lines);
  Lines lose(const Words& words);

  ModuleCore& core_;
};

}  // namespace modulefake
