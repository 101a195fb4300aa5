#include "StandInProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "ProgramTestUtil.h"

std::string hexText(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    char pair[4];
    snprintf(pair, sizeof pair, "%02x", b);
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

StandInProcess::StandInProcess(std::vector<std::string> argv) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  toStandIn_ = in[1];
  fromStandIn_ = out[0];
}

StandInProcess::~StandInProcess() {
  if (toStandIn_ >= 0) close(toStandIn_);  // end of input ends the stand-in
  if (pid_ > 0) {
    const long long deadline = nowMs() + 3000;
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (nowMs() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      usleep(5000);
    }
  }
  if (fromStandIn_ >= 0) close(fromStandIn_);
}

bool StandInProcess::ready(int timeoutMs) { return !take("ready ", timeoutMs).empty(); }

void StandInProcess::command(const std::string& line) {
  const std::string text = line + "\n";
  if (write(toStandIn_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    perror("stand-in command");
}

bool StandInProcess::readLines(int timeoutMs) {
  pollfd entry = {fromStandIn_, POLLIN, 0};
  if (poll(&entry, 1, timeoutMs) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(fromStandIn_, buffer, sizeof buffer);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  partial_.append(buffer, static_cast<size_t>(n));
  for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
    lines_.push_back(partial_.substr(0, end));
    taken_.push_back(false);
    partial_.erase(0, end + 1);
  }
  return true;
}

std::string StandInProcess::take(const std::string& begin, int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  for (size_t next = 0;;) {
    for (; next < lines_.size(); ++next) {
      if (!taken_[next] && lines_[next].compare(0, begin.size(), begin) == 0) {
        taken_[next] = true;
        return lines_[next];
      }
    }
    const long long left = deadline - nowMs();
    if (left <= 0 || ended_) return "";
    readLines(static_cast<int>(left));
  }
}

const std::vector<std::string>& StandInProcess::lines(int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  for (long long left; !ended_ && (left = deadline - nowMs()) > 0;) readLines(static_cast<int>(left));
  while (!ended_ && readLines(0)) {
  }
  return lines_;
}
