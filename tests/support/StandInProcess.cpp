#include "StandInProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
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

// ChildProgram

ChildProgram::~ChildProgram() { stop(); }

void ChildProgram::launch(std::vector<std::string> argv, const std::function<void()>& inChild) {
  stop();
  pid_ = fork();
  if (pid_ != 0) return;
  // The child starts with no signal blocked, whatever the test's thread had
  // blocked (a mask survives exec): a stop signal must reach it.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A test that dies (a failed fatal check aborts it) takes its stand-in
  // with it: a stand-in left behind keeps the test's output open and CTest
  // waits for it until its time-out.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  inChild();
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  execvp(pointers[0], pointers.data());
  _exit(127);
}

bool ChildProgram::signal(int number) const { return pid_ > 0 && kill(pid_, number) == 0; }

bool ChildProgram::waitForExit(int timeoutMs, int* status) {
  const long long deadline = nowMs() + timeoutMs;
  while (pid_ > 0) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      pid_ = -1;
      if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
      return true;
    }
    if (nowMs() >= deadline) return false;
    usleep(5000);
  }
  return true;
}

void ChildProgram::stop(int number) {
  if (pid_ <= 0) return;
  kill(pid_, number);
  // A child that does not end on the signal within two seconds is killed, so
  // a stuck stand-in fails its test instead of hanging it until the time-out.
  for (int waited = 0; waitpid(pid_, nullptr, WNOHANG) == 0; waited += 10) {
    if (waited >= 2000) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    usleep(10 * 1000);
  }
  pid_ = -1;
}

// StandInProcess

StandInProcess::StandInProcess(std::vector<std::string> argv) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return;
  launch(std::move(argv), [&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
  });
  close(in[0]);
  close(out[1]);
  toStandIn_ = in[1];
  fromStandIn_ = out[0];
}

StandInProcess::~StandInProcess() {
  if (toStandIn_ >= 0) close(toStandIn_);  // end of input ends the stand-in
  if (!waitForExit(3000)) stop();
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

// ProgramProcess

ProgramProcess::ProgramProcess(std::string folder, std::string name)
    : outFile_(folder + "/" + name + ".out"), errFile_(folder + "/" + name + ".err") {}

void ProgramProcess::start(const std::vector<std::string>& argv, const Environment& environment,
                           const std::function<void()>& lastInChild) {
  // Emptied here rather than in the child, so a restart never shows the
  // output of the run before.
  stop();
  for (const std::string& file : {outFile_, errFile_}) unlink(file.c_str());
  launch(argv, [&] {
    const int out = open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    for (const auto& variable : environment)
      setenv(variable.first.c_str(), variable.second.c_str(), 1);
    if (lastInChild) lastInChild();
  });
}

std::string ProgramProcess::out() const { return readFile(outFile_); }
std::string ProgramProcess::err() const { return readFile(errFile_); }

namespace {
bool shows(const std::string& file, const std::string& text, int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  while (readFile(file).find(text) == std::string::npos) {
    if (nowMs() >= deadline) return false;
    usleep(10000);
  }
  return true;
}
}  // namespace

bool ProgramProcess::outShows(const std::string& text, int timeoutMs) const {
  return shows(outFile_, text, timeoutMs);
}
bool ProgramProcess::errShows(const std::string& text, int timeoutMs) const {
  return shows(errFile_, text, timeoutMs);
}
