// Line prefixing: every line a debug stream emits starts with the stream's
// name in a 20-column field and the local time of day.
#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include "dbstrm.h"

namespace {
constexpr std::size_t kNameColumns = 20;

// Holds a flag set for a scope, also when the target throws.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};
constexpr char kBlanks[kNameColumns + 1] = "                    ";
}  // namespace

nullstreambuf::int_type nullstreambuf::overflow(int_type c) { return c; }

nullstreambuf::int_type nullstreambuf::underflow() { return traits_type::eof(); }

prependstreambuf::prependstreambuf(std::ostream* target, const std::string& name)
    : target_(target), name_(name) {}

void prependstreambuf::setTarget(std::ostream* target) { target_ = target; }

prependstreambuf::int_type prependstreambuf::underflow() { return traits_type::eof(); }

// No put area is set, so every character arrives here.
prependstreambuf::int_type prependstreambuf::overflow(int_type c) {
  // A target that leads back to this stream would otherwise append to the
  // line being written and recurse without end; such echoes are dropped.
  if (traits_type::eq_int_type(c, traits_type::eof()) || emitting_) return c;
  char ch = traits_type::to_char_type(c);
  if (ch == '\n') {
    emitLine();
  } else {
    line_.push_back(ch);
  }
  return c;
}

void prependstreambuf::emitLine() {
  if (target_ != nullptr) {
    FlagGuard emitting(emitting_);
    std::ostream& out = *target_;
    // A name that fills the field still gets one blank, so the time never
    // runs into it.
    std::size_t blanks = name_.size() < kNameColumns ? kNameColumns - name_.size() : 1;
    out.write(name_.data(), static_cast<std::streamsize>(name_.size()));
    out.write(kBlanks, static_cast<std::streamsize>(blanks));

    struct timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);
    char stamp[32];
    int length = std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", local.tm_hour,
                               local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000));
    // Users of the target see the same fill character as if the time had
    // been written with zero-filled fields.
    out.fill('0');
    out.write(stamp, length);
    out.write(line_.data(), static_cast<std::streamsize>(line_.size()));
    out << std::endl;
  }
  line_.clear();
}
