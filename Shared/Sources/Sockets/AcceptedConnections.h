// The connections one server accepted that are still open. Each connection
// holds the record and leaves it when it is deleted, so the record lives as
// long as the server or the last of its connections, whichever goes last.
#pragma once

#include <cstddef>
#include <vector>

class CSocket;

class AcceptedConnections {
 public:
  void add(CSocket* connection);
  void remove(CSocket* connection);
  std::size_t size() const { return connections_.size(); }
  // The connection whose last input (CSocket::LastInput) is the oldest; of
  // two alike, the one accepted first. Null when there is none.
  CSocket* idleLongest() const;

 private:
  std::vector<CSocket*> connections_;  // in the order they were accepted
};
