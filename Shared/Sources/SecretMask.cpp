/*
 * Tests only for emptiness; the secret's characters are never copied.
 */
#include "SecretMask.h"

namespace SecretMask {

std::string shown(const std::string& secret) { return secret.empty() ? std::string() : kMask; }

}  // namespace SecretMask
