// Device addresses and the engine's address rules: the program's own address,
// the target of the next frame, the addresses of the frame being handled (its
// frame context), the receive filter, the acknowledge and handshake
// decisions, and the text form controller:zone:keypad.
#pragma once

#include <cstdint>
#include <string>

#include "PathRecord.h"

// A bus device address; 255:255:255 means not set.
struct QuilAddress {
  uint8_t controller;
  uint8_t zone;
  uint8_t keypad;
};

inline bool operator==(const QuilAddress& a, const QuilAddress& b) {
  return a.controller == b.controller && a.zone == b.zone && a.keypad == b.keypad;
}
inline bool operator!=(const QuilAddress& a, const QuilAddress& b) { return !(a == b); }

constexpr QuilAddress QUILADDR_NOT_SET = {255, 255, 255};

// What the engine knows of one received frame. The engine fills it once, as
// it takes the frame, and hands it to the frame's receiver and to the hooks
// and responders the receiver calls. A frame handled while another one's
// handler waits (the answer a sender waits for) has a context of its own, so
// the outer frame's addresses are intact when its handler goes on.
struct QuilFrameContext {
  QuilAddress target = QUILADDR_NOT_SET;          // seen by the receive filter, accepted or not
  QuilAddress source = QUILADDR_NOT_SET;          // of the accepted frame: whom it counts as from
  QuilAddress acceptedTarget = QUILADDR_NOT_SET;  // answers go out from it
  QuilAddress requester = QUILADDR_NOT_SET;       // the source of a received SET
  uint8_t special = 0;                            // the target is special or its keypad is 0x70
};

// The context of the frame being handled; outside any frame, the context the
// last frame handled left (what the frame getters and setters below read and
// write). Only the engine writes it.
const QuilFrameContext* QUILADDR_CurrentFrame();

// Makes a frame's own context the one being handled for the scope's life; the
// engine opens one for every frame it takes. It starts as a copy of the one
// it replaces: what a frame does not change (the accepted target under a
// special target, the requester of a frame that is no SET) stays what the
// earlier frame left. Closing makes the replaced context current again; a
// remembered frame handled outside any other leaves its context as the last
// frame's, a trial (a filter check of a frame to be held) leaves nothing.
class QuilFrameScope {
 public:
  enum Kind { kRemembered, kTrial };
  explicit QuilFrameScope(Kind kind = kRemembered);
  ~QuilFrameScope();
  QuilFrameScope(const QuilFrameScope&) = delete;
  QuilFrameScope& operator=(const QuilFrameScope&) = delete;

  QuilFrameContext& frame() { return frame_; }

 private:
  QuilFrameContext frame_;
  QuilFrameContext* replaced_;
  Kind kind_;
};

// The address as a 24-bit number (timer and hook arguments).
inline uint32_t QUILADDR_ToNumber(const QuilAddress& a) {
  return static_cast<uint32_t>(a.controller) | static_cast<uint32_t>(a.zone) << 8 |
         static_cast<uint32_t>(a.keypad) << 16;
}

// Keypad byte of a target inside this program: a SET to it is applied to the
// program's own objects instead of being sent.
constexpr uint8_t QUIL_KEYPAD_LOCAL = 0x73;

// Filter hooks: accept (1) or refuse (0) a frame for the 3-byte frame target.
// The second argument is the frame's message type, which the hooks may ignore.
typedef uint8_t (*QuilAddrFilterFn)(const QuilAddress* target, uint8_t msgType);
// Acknowledge hook: whether a received SET to target (with that body) is
// acknowledged.
typedef uint8_t (*QuilAddrAckFn)(const QuilAddress* target, const uint8_t* body);

// Own address, next target, frame target and requester to 255:255:255. The
// hooks are kept.
void QUILADDR_Reset(int unused = 0);

uint8_t QUILADDR_SetOwnController(uint8_t controller);
uint8_t QUILADDR_SetOwnZone(uint8_t zone);
uint8_t QUILADDR_SetOwnKeypad(uint8_t keypad);
void QUILADDR_SetOwnAddress(const QuilAddress* address);
void QUILADDR_GetOwnAddress(QuilAddress* out);
uint8_t QUILADDR_GetOwnController();
uint8_t QUILADDR_GetOwnZone();
uint8_t QUILADDR_GetOwnKeypad();

void QUILADDR_SetTarget(const QuilAddress* address);
uint8_t QUILADDR_SetTargetController(uint8_t controller);
uint8_t QUILADDR_SetTargetZone(uint8_t zone);
uint8_t QUILADDR_SetTargetKeypad(uint8_t keypad);
// Copies the next target out and returns its keypad byte.
uint8_t QUILADDR_GetTarget(QuilAddress* out);
uint8_t QUILADDR_GetTargetController();
uint8_t QUILADDR_GetTargetZone();
uint8_t QUILADDR_GetTargetKeypad();

// 1 when the next target is this program: equal to the own address (the frame
// source then becomes the own address) or with the local keypad byte 0x73.
uint8_t QUILADDR_IsTargetLocal();
uint8_t QUILADDR_IsLocalKeypad(const QuilAddress* address);
// 1 when any byte has a special value: keypad 0x7D, 0x79, 0x78 or 0x70, or
// controller 0x7E, 0x7F or 0x7D.
uint8_t QUILADDR_IsSpecialId(const QuilAddress* address);

// The receive filter: remembers the frame target and its special flag in the
// context being handled (where the filter hooks find the flag), then
// asks the event filter (event frames), the default filter, or compares with
// the own address. 1 accepts the frame.
uint8_t QUILADDR_IsForMe(const QuilAddress* frameTarget);
// The same decision for a frame of that type to target, remembering nothing:
// for code outside the engine that routes frames the engine never handles.
uint8_t QUILADDR_Accepts(const QuilAddress* frameTarget, uint8_t msgType);
// Whether a received SET is acknowledged: never for a special target; else
// the acknowledge hook, or 1 exactly when the frame target is the own address.
uint8_t QUILADDR_WantsAck(const PATH* path, const uint8_t* data);
// 1 when the special flag of the frame being handled (outside one: of the
// last filtered frame) is set.
uint8_t QUILADDR_IsSpecialFrame();

// The addresses of the frame being handled (outside one: of the last).
void QUILADDR_GetFrameTarget(QuilAddress* out);
void QUILADDR_GetFrameSource(QuilAddress* out);
void QUILADDR_SetFrameSource(const QuilAddress* address);
void QUILADDR_GetAcceptedTarget(QuilAddress* out);
// The target under which the frame being handled was accepted (answers go
// out from it).
void QUILADDR_SetAcceptedTarget(const QuilAddress* address);
void QUILADDR_GetRequester(QuilAddress* out);
void QUILADDR_SetRequester(const QuilAddress* address);

void QUILADDR_SetFilterHook(QuilAddrFilterFn hook);
void QUILADDR_SetEventFilterHook(QuilAddrFilterFn hook);
void QUILADDR_SetAckHook(QuilAddrAckFn hook);

// Parses exactly three decimal fields 0..255 separated by ':' (for example
// 0:0:116). 1 on success; 0 on anything else, leaving out unchanged.
uint8_t QUILADDR_Parse(QuilAddress* out, const char* text);
// The text form QUILADDR_Parse reads: the three fields in decimal, separated
// by ':' (0:0:116).
std::string QUILADDR_Text(const QuilAddress& address);
