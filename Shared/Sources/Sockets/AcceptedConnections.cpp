/*
 * Keeps plain pointers in a vector and finds the idlest by scanning them all.
 */
#include "AcceptedConnections.h"

#include <time.h>

#include <algorithm>

#include "Socket.h"

namespace {
bool isBefore(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
}  // namespace

void AcceptedConnections::add(CSocket* connection) { connections_.push_back(connection); }

// The rest keep their order, which decides ties in idleLongest; an absent pointer changes nothing.
void AcceptedConnections::remove(CSocket* connection) {
  connections_.erase(std::remove(connections_.begin(), connections_.end(), connection),
                     connections_.end());
}

CSocket* AcceptedConnections::idleLongest() const {
  CSocket* idlest = nullptr;
  for (CSocket* connection : connections_) {
    // Strictly before: of inputs at 5, 3 and 3 seconds, the second stays.
    if (idlest == nullptr || isBefore(connection->LastInput(), idlest->LastInput()))
      idlest = connection;
  }
  return idlest;
}
