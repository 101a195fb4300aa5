#include "ModuleSimProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <vector>

namespace {

// The bytes of one packet line of the simulator's log: "RX <hex> | ..." or
// "TX <hex> | ...", where a long packet shows its first bytes and then
// "... (<n> bytes)".
size_t packetLineBytes(const std::string& line) {
  const std::string shown = line.substr(3, line.find(" | ") - 3);
  const size_t total = shown.find("... (");
  if (total != std::string::npos) return std::stoul(shown.substr(total + 5));
  return (shown.size() + 1) / 3;
}

// Quiet: nothing reads the packet lines (the log command has them), so the
// simulator must not stop on a full output pipe.
std::vector<std::string> simulatorCommand(const std::string& menuFile) {
  std::vector<std::string> argv = {SIM_PYTHON, SIM_MODULE_SCRIPT, "--port", "0", "--control-port",
                                   "0",        "--quiet"};
  if (!menuFile.empty()) {
    argv.push_back("--menu");
    argv.push_back(menuFile);
  }
  return argv;
}

}  // namespace

ModuleSim::ModuleSim(const std::string& menuFile) : StandInProcess(simulatorCommand(menuFile)) {
  modulePort_ = portAfter("module port ");
  controlPort_ = portAfter("control port ");
}

ModuleSim::~ModuleSim() {
  if (control_ >= 0) close(control_);
  stop(SIGTERM);
}

std::string ModuleSim::command(const std::string& line) {
  if (control_ < 0) control_ = connectTo(controlPort_);
  std::string text = line + "\n";
  if (write(control_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
  std::string answer;
  while (answer.find("OK\n") == std::string::npos && answer.find("ERR") == std::string::npos) {
    pollfd ready{control_, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) break;
    char buffer[4096];
    ssize_t n = read(control_, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  return answer;
}

bool ModuleSim::caughtUp(const LinkTraffic& traffic) {
  size_t taken = 0;
  size_t given = 0;
  std::istringstream log(command("log"));
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("RX ", 0) == 0) taken += packetLineBytes(line);
    if (line.rfind("TX ", 0) == 0) given += packetLineBytes(line);
  }
  return taken == traffic.sent() && given == traffic.received();
}

int ModuleSim::portAfter(const std::string& label) {
  // python starts slowly on a busy machine
  const std::string line = take(label, kStartTimeoutMs);
  return line.empty() ? 0 : std::stoi(line.substr(label.size()));
}

int ModuleSim::connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
