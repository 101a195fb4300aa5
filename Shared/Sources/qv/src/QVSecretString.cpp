/*
 * Answers reads of a secret text with its mask, except getUnmasked, which hands out the stored
 * text. The masked reads go through shown(), so value, byte chunks, size and print agree with each
 * other, while writes use the inherited set.
 */
#include "QVSecretString.h"

#include "FatalReport.h"

namespace {
// One copy for all secrets: the mask being read chunk by chunk.
std::string& maskSnapshot() {
  static std::string snapshot;
  return snapshot;
}
}  // namespace

QVSecretString::QVSecretString(const std::string& value, const std::string& name, int flags,
                               unsigned minLen, unsigned maxLen)
    : QVString(value, name, flags, minLen, maxLen) {}

QVSecretString::~QVSecretString() {}

std::string QVSecretString::shown() const { return shownValue(value_); }

std::string QVSecretString::shownValue(const std::string& value) const {
  return SecretMask::shown(value);
}

QVError QVSecretString::get(std::string& value) {
  value = shown();
  return QV_OK;
}

// The same chunking as a plain string's, over the mask.
unsigned QVSecretString::get(char* p, unsigned n, unsigned offset) {
  ASSERT_VALID_PTR(p);
  if (n == 0 || n > size()) return 0;
  std::string& snapshot = maskSnapshot();
  // Offset 0 refreshes the shared copy of the mask, and later offsets continue from that copy.
  if (offset == 0) snapshot = shown();
  if (offset < snapshot.size()) return static_cast<unsigned>(snapshot.copy(p, n, offset));
  p[0] = 0;
  return 1;
}

QVError QVSecretString::getUnmasked(std::string& value, unsigned index) {
  ASSERT(index == 0);
  // Qualified, because an unqualified get would reach the override above and give the mask.
  return QVString::get(value);
}

unsigned QVSecretString::size() const { return static_cast<unsigned>(shown().size()) + 1; }

std::ostream& QVSecretString::print(std::ostream& os) const {
  return os << "= \"" << shown() << "\"";
}
