/*
 * Measures processes from outside through /proc, opens idle loopback clients, and collects option
 * names for comparison. The /proc readers take a snapshot at each call, so a caller compares two
 * readings to see growth. Both option collectors return sorted sets with the leading dashes kept,
 * so their results can be compared directly.
 */
#include "ProgramTestUtil.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

long blockedCount() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

double processorWaitMs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  DIR* folder = opendir(tasks.c_str());
  if (folder == nullptr) return 0;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    long long running = 0, waiting = 0;
    // The first two fields are nanoseconds run and nanoseconds waited, so 1e6 turns the second
    // into milliseconds. A thread that ends between the listing and this read fails the extraction
    // and adds nothing.
    if (stat >> running >> waiting) total += waiting / 1e6;
  }
  closedir(folder);
  return total;
}

std::string readFile(const std::string& name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<int> openIdleConnections(int port, int count) {
  constexpr rlim_t kSpareDescriptors = 64;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t wanted = static_cast<rlim_t>(count) + kSpareDescriptors;
  if (limit.rlim_cur < wanted) {
    // An unprivileged process may raise its soft limit only up to the hard one.
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  // Keeps 64 descriptors free for the rest of the process: with count 1000 and a hard limit of
  // 512, at most 448 connections are tried.
  const int possible = static_cast<int>(std::min<rlim_t>(limit.rlim_cur - kSpareDescriptors,
                                                         static_cast<rlim_t>(count)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> descriptors;
  for (int i = 0; i < possible; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    // The socket is non-blocking, so this returns at once, and the descriptor is kept whatever the
    // result.
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // in progress
    descriptors.push_back(fd);
  }
  return descriptors;
}

void closeAll(std::vector<int>& descriptors) {
  for (int fd : descriptors) close(fd);
  descriptors.clear();
}

int openDescriptors(pid_t pid) {
  DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (folder == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(folder)) {
    // Skips "." and "..". When pid is the caller itself, the descriptor that opendir holds is
    // counted too.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count;
}

long residentKb(pid_t pid) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    // Searching from position 0 makes rfind a prefix test. stol skips the blanks before the number
    // and stops at the unit after it.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::set<std::string> optionsInUsage(const std::string& usage) {
  std::set<std::string> names;
  for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    // Dashes inside a word or a longer run are not an option's start; "[--port" still yields
    // "--port".
    if (at > 0 && usage[at - 1] != ' ' && usage[at - 1] != '[') continue;
    size_t end = at + 2;
    while (end < usage.size() && std::isalnum(static_cast<unsigned char>(usage[end]))) ++end;
    names.insert(usage.substr(at, end - at));
  }
  return names;
}

std::set<std::string> optionsInTable(const option* table) {
  std::set<std::string> names;
  for (; table->name != nullptr; ++table) names.insert(std::string("--") + table->name);
  return names;
}
