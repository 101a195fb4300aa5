// One end of a two-way byte route: bytes handed to an end's peer with send
// come out at the other side.
#pragma once

class CRouterPort {
 public:
  virtual ~CRouterPort() = default;
  // 0 when the bytes went out.
  virtual int send(const char* data, int n) = 0;
};
