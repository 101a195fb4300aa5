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

void AcpTurns::serveOne() {
  if (waiting_.empty()) return;
  // The first of the least recently served: ties keep the order of arrival.
  auto next = std::min_element(waiting_.begin(), waiting_.end(),
                               [](const Waiting& a, const Waiting& b) { return a.lastTurn < b.lastTurn; });
  AcpRequestQueue* connection = next->connection;
  next->lastTurn = ++turns_;
  connection->serveNext();
  if (!connection->hasRequest()) remove(connection);
}
