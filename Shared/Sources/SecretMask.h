// What a reader, a debug stream or a packet dump shows in place of a secret
// (a password, a pass phrase): one fixed mask while the secret is set and
// nothing while it is empty, so that neither the secret nor its length shows.
#pragma once

#include <string>

namespace SecretMask {

constexpr const char* kMask = "........";

// The mask for a secret that is set, the empty text for an empty one.
std::string shown(const std::string& secret);

}  // namespace SecretMask
