/*
 * Feeds byte streams to AcpRequestFramer one byte at a time and checks which requests it cuts out,
 * and in what order. The table pairs each input with the requests expected from it, so one loop
 * covers good requests, stray bytes, refused lengths and a request cut short. Each input gets a
 * fresh framer, so no case depends on the one before.
 */
#include "AcpRequestFramer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> frame(const Bytes& input) {
  AcpRequestFramer framer;
  std::vector<Bytes> requests;
  for (uint8_t byte : input) {
    // The request is copied out before the next byte is fed, so the result does not depend on what
    // the framer does with its storage afterwards.
    if (framer.take(byte))
      requests.emplace_back(framer.request(), framer.request() + framer.requestLength());
  }
  return requests;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kDeviceId = {0xF1, 0x00, 0x05, 0x00, 0x05};
const Bytes kGetInfo = {0xF1, 0x00, 0x05, 0x00, 0x01};
const Bytes kSignature = {0xF1, 0x00, 0x08, 0x00, 0x03, 0xF1, 0xF1, 0xF2};

// Filling the payload with 0xF1 makes nearly all of it look like starts, so a framer that looked
// for starts inside a request would cut this one wrongly.
Bytes longest() {
  Bytes request(kAcpMaxFrame, 0xF1);
  request[1] = 0;
  request[2] = kAcpMaxFrame & 0xFF;
  request[3] = kAcpMaxFrame >> 8;
  request[4] = 3;
  return request;
}

TEST(AcpRequestFramer, CutsRequestsAndDropsWhatFramesNone) {
  struct Case {
    const char* what;
    Bytes input;
    std::vector<Bytes> requests;
  };
  const Case cases[] = {
      {"one request", kDeviceId, {kDeviceId}},
      {"back to back", join({kDeviceId, kSignature, kGetInfo}), {kDeviceId, kSignature, kGetInfo}},
      {"start bytes inside a request are data", kSignature, {kSignature}},
      {"stray bytes before", join({{0x00, 0xF2, 0xF7, 0x05}, kGetInfo}), {kGetInfo}},
      {"stray bytes after are not a request again", join({kDeviceId, {0x05, 0x00}}), {kDeviceId}},
      {"length 4", join({{0xF1, 0x00, 0x04, 0x00}, kDeviceId}), {kDeviceId}},
      {"length 0", join({{0xF1, 0x00, 0x00, 0x00}, kDeviceId}), {kDeviceId}},
      {"length 1029", join({{0xF1, 0x00, 0x05, 0x04}, kDeviceId}), {kDeviceId}},
      {"a start byte in a bad header starts again there", join({{0xF1}, kDeviceId}), {kDeviceId}},
      {"the longest request", join({longest(), kDeviceId}), {longest(), kDeviceId}},
      {"an unfinished request", Bytes(kGetInfo.begin(), kGetInfo.end() - 1), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.requests, frame(c.input)) << c.what;
}

}  // namespace
