#include "QVPath.h"

#include <cstdlib>
#include <cstring>

#include "FatalReport.h"

const QVPath theEmptyQVPath;

namespace {
// The longest run of decimal digits read directly: nine digits never
// overflow an unsigned.
constexpr size_t kMaxDirectDigits = 9;

// One token of dotted text as a level, as strtoll reads it (any base, a sign,
// leading blanks), cut to a byte.
unsigned char parseLevelAsNumber(const std::string& token) {
  const char* begin = token.c_str();
  char* end = nullptr;
  long long value = std::strtoll(begin, &end, 0);
  // Nothing read, or something left over (an embedded zero byte included).
  if (end == begin || end != begin + token.size()) return PATH_LEVEL_INVALID;
  return static_cast<unsigned char>(value);
}

// One token of dotted text as a level. Paths are nearly always written in
// plain decimal, which is read here without a copy; a leading zero (octal)
// and everything else take the general reading.
unsigned char parseLevel(const char* token, size_t length) {
  if (length == 0) return PATH_LEVEL_INVALID;
  if (length == 1 && token[0] == 'i') return PATH_LEVEL_WILDCARD;
  if (length <= kMaxDirectDigits && (token[0] != '0' || length == 1)) {
    unsigned value = 0;
    size_t digits = 0;
    for (; digits < length && token[digits] >= '0' && token[digits] <= '9'; ++digits) {
      value = value * 10 + static_cast<unsigned>(token[digits] - '0');
    }
    if (digits == length) return static_cast<unsigned char>(value);
  }
  return parseLevelAsNumber(std::string(token, length));
}
}  // namespace

QVPath::QVPath() : p_{} {}

QVPath::QVPath(unsigned char level) : p_{} { pushLevel(level); }

QVPath::QVPath(const PATH& path) : p_(path) {
  ASSERT_MSG(isValid(), "QVPath constructed with a path which is invalid");
}

QVPath::QVPath(const char* s) : p_{} {
  ASSERT_VALID_PTR(s);
  parse(s, std::strlen(s));
}

QVPath::QVPath(const std::string& s) : p_{} { parse(s.data(), s.size()); }

QVPath::QVPath(const QVPath& first, const QVPath& second) : p_(first.p_) { append(second); }

QVPath::QVPath(const QVPath& path, unsigned char level) : p_(path.p_) { pushLevel(level); }

QVPath::QVPath(const QVPath& other) : p_(other.p_), text_(other.text_) {}

QVPath& QVPath::operator=(const QVPath& other) {
  p_ = other.p_;
  return *this;
}

QVPath::~QVPath() {}

bool QVPath::fromRecord(const PATH& record, unsigned count, QVPath& out) {
  if (count == 0 || count > PATH_MAX_LEVELS || count > record.NumLevels) return false;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t level = record.levels[i];
    if (level > PATH_LEVEL_MAX && level != PATH_LEVEL_WILDCARD) return false;
  }
  out.p_.NumLevels = static_cast<unsigned char>(count);
  for (unsigned i = 0; i < count; ++i) out.p_.levels[i] = record.levels[i];
  return true;
}

bool QVPath::isValid() const {
  if (p_.NumLevels > PATH_MAX_LEVELS) return false;
  for (unsigned i = 0; i < p_.NumLevels; ++i) {
    uint8_t level = p_.levels[i];
    if (level > PATH_LEVEL_MAX && level != PATH_LEVEL_WILDCARD) return false;
  }
  return true;
}

const std::string& QVPath::str() const {
  text_.clear();
  for (unsigned i = 0; i < p_.NumLevels; ++i) {
    if (i) text_ += '.';
    text_ += std::to_string(static_cast<unsigned>(p_.levels[i]));
  }
  return text_;
}

bool QVPath::pathIndexed() const {
  for (unsigned i = 1; i + 1 < p_.NumLevels; ++i) {
    if (p_.levels[i] == PATH_LEVEL_WILDCARD) return true;
  }
  return false;
}

unsigned QVPath::nodeIndices(unsigned char* destination) const {
  for (unsigned i = 0; i < p_.NumLevels; ++i) {
    destination[i] = static_cast<unsigned char>(p_.levels[i] + 1);
  }
  return p_.NumLevels;
}

bool QVPath::operator==(const QVPath& other) const {
  return p_.NumLevels == other.p_.NumLevels &&
         std::memcmp(p_.levels, other.p_.levels, p_.NumLevels) == 0;
}

bool QVPath::operator!=(const PATH& other) const {
  return !(p_.NumLevels == other.NumLevels &&
           std::memcmp(p_.levels, other.levels, p_.NumLevels) == 0);
}

// A path never holds more than 20 levels. A level beyond them (from a long
// text, say) turns the last level invalid, so the path cannot pass for a
// shorter valid one and every user sees it fail isValid().
void QVPath::pushLevel(unsigned char level) {
  if (p_.NumLevels >= PATH_MAX_LEVELS) {
    p_.levels[PATH_MAX_LEVELS - 1] = PATH_LEVEL_INVALID;
    return;
  }
  p_.levels[p_.NumLevels++] = level;
}

void QVPath::append(const QVPath& other) {
  // Copy first: other may be this path.
  PATH tail = other.p_;
  for (unsigned i = 0; i < tail.NumLevels; ++i) pushLevel(tail.levels[i]);
}

QVPath& QVPath::append(const char* subpath) {
  ASSERT_VALID_PTR(subpath);
  append(QVPath(std::string(subpath)));
  return *this;
}

QVPath& QVPath::operator--() {
  ASSERT_MSG(p_.NumLevels, "operator--: can't decrement empty path");
  --p_.NumLevels;
  return *this;
}

QVPath& QVPath::setIndex(unsigned char index) {
  unsigned from = 0;
  replaceWildcard(index, from);
  return *this;
}

QVPath& QVPath::setIndex(unsigned char first, unsigned char second) {
  unsigned from = 0;
  replaceWildcard(first, from);
  replaceWildcard(second, from);
  return *this;
}

QVPath& QVPath::setIndex(unsigned char first, unsigned char second, unsigned char third) {
  unsigned from = 0;
  replaceWildcard(first, from);
  replaceWildcard(second, from);
  replaceWildcard(third, from);
  return *this;
}

// Replaces the first wildcard at or after level from; from moves past it, so
// an index that is itself 255 is not taken for the next wildcard.
void QVPath::replaceWildcard(unsigned char index, unsigned& from) {
  bool found = false;
  for (unsigned i = from; i < p_.NumLevels; ++i) {
    if (p_.levels[i] == PATH_LEVEL_WILDCARD) {
      p_.levels[i] = index;
      from = i + 1;
      found = true;
      break;
    }
  }
  ASSERT_MSG(found, "Instance path 'i' not found in path'" << str() << "'");
}

// Appends one level per "."-separated token; a trailing "." adds the
// invalid level, as an empty token does anywhere else.
void QVPath::parse(const char* text, size_t length) {
  if (length == 0) return;
  const char* const end = text + length;
  const char* start = text;
  while (true) {
    const char* dot = static_cast<const char*>(std::memchr(start, '.', end - start));
    if (dot == nullptr) {
      pushLevel(parseLevel(start, end - start));
      return;
    }
    pushLevel(parseLevel(start, dot - start));
    start = dot + 1;
  }
}

std::ostream& operator<<(std::ostream& os, const QVPath& path) { return os << path.str(); }
