/*
 * Keeps one entry per connection, stamped with the number of its last turn, and serves the lowest
 * stamp among those with a request. Entries with an empty queue stay until remove(), which must
 * run before the connection is destroyed because the list holds plain pointers.
 */
#include "AcpTurns.h"

#include <algorithm>

void AcpTurns::add(AcpRequestQueue* connection) {
  for (const Waiting& entry : waiting_) {
    if (entry.connection == connection) return;
  }
  waiting_.push_back({connection, 0});
}

void AcpTurns::remove(AcpRequestQueue* connection) {
  waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                [connection](const Waiting& entry) {
                                  return entry.connection == connection;
                                }),
                 waiting_.end());
}

bool AcpTurns::idle() const {
  return std::none_of(waiting_.begin(), waiting_.end(),
                      [](const Waiting& entry) { return entry.connection->hasRequest(); });
}

void AcpTurns::serveOne() {
  // The first of the least recently served with a request: ties keep the
  // order of arrival.
  Waiting* next = nullptr;
  for (Waiting& entry : waiting_) {
    if (!entry.connection->hasRequest()) continue;
    if (next == nullptr || entry.lastTurn < next->lastTurn) next = &entry;
  }
  if (next == nullptr) return;
  // Stamped before the call, so that next is not used after serveNext().
  next->lastTurn = ++turns_;
  next->connection->serveNext();
}
