/*
 * Holds the program's own address, the next target and the context of the frame being handled, and
 * decides from them whether a frame is accepted and acknowledged. The frame getters and setters
 * work through currentFrame, which points to lastFrame or to the copy inside the innermost open
 * QuilFrameScope. QUILADDR_IsForMe has to run before QUILADDR_WantsAck and
 * QUILADDR_IsSpecialFrame, because it records the target and the flag they read. A hook that is
 * set replaces the comparison with the own address.
 */
#include "QuilAddress.h"

#include "QuilPort.h"

namespace {

constexpr QuilAddress kNotSet = QUILADDR_NOT_SET;

QuilAddress ownAddress = kNotSet;
QuilAddress nextTarget = kNotSet;
// What the last frame handled outside any other left; current while no frame
// is being handled.
QuilFrameContext lastFrame;
QuilFrameContext* currentFrame = &lastFrame;

// All three start out null; until one is set, the own address decides.
QuilAddrFilterFn filterHook;
QuilAddrFilterFn eventFilterHook;
QuilAddrAckFn ackHook;

// The byte setters of the own address and the next target answer 0.
uint8_t store(uint8_t& field, uint8_t value) {
  field = value;
  return 0;
}

bool isSpecialKeypad(uint8_t keypad) {
  return keypad == 0x7D || keypad == 0x79 || keypad == 0x78 || keypad == 0x70;
}

// Controllers 125, 126 and 127 (above 124 when read as a signed byte).
bool isSpecialController(uint8_t controller) { return static_cast<int8_t>(controller) > 124; }

// One decimal field of 1 to 3 digits, 0..255, ending at end; advances text.
bool parseField(const char*& text, char end, uint8_t* out) {
  unsigned value = 0;
  unsigned digits = 0;
  while (*text >= '0' && *text <= '9') {
    // The limit counts leading zeros too: "007" reads as 7, "0116" is refused. It also keeps value
    // at 999 or less, so the sum cannot overflow.
    if (++digits > 3) return false;
    value = value * 10 + static_cast<unsigned>(*text - '0');
    ++text;
  }
  // Refuses an empty field, a number such as 256, and a field followed by anything but its
  // expected end, such as "12x".
  if (digits == 0 || value > 255 || *text != end) return false;
  // Steps over the separator to the next field, but never past the string's closing zero.
  if (end != '\0') ++text;
  *out = static_cast<uint8_t>(value);
  return true;
}

}  // namespace

const QuilFrameContext* QUILADDR_CurrentFrame() { return currentFrame; }

// The copy is taken before currentFrame moves to it. Scopes must close in the reverse order of
// their opening, since each one puts back the pointer it found; local objects do this by
// themselves.
QuilFrameScope::QuilFrameScope(Kind kind)
    : frame_(*currentFrame), replaced_(currentFrame), kind_(kind) {
  currentFrame = &frame_;
}

QuilFrameScope::~QuilFrameScope() {
  // Only a remembered scope opened directly on lastFrame writes its context back. A nested one
  // drops its changes, so the outer handler finds its own addresses again.
  if (kind_ == kRemembered && replaced_ == &lastFrame) lastFrame = frame_;
  currentFrame = replaced_;
}

// The source, accepted target and special flag of the current context keep their values. Inside an
// open scope, the frame fields reset are those of the scope's copy.
void QUILADDR_Reset(int) {
  ownAddress = kNotSet;
  nextTarget = kNotSet;
  currentFrame->target = kNotSet;
  currentFrame->requester = kNotSet;
}

uint8_t QUILADDR_SetOwnController(uint8_t controller) { return store(ownAddress.controller, controller); }
uint8_t QUILADDR_SetOwnZone(uint8_t zone) { return store(ownAddress.zone, zone); }
uint8_t QUILADDR_SetOwnKeypad(uint8_t keypad) { return store(ownAddress.keypad, keypad); }
void QUILADDR_SetOwnAddress(const QuilAddress* address) { ownAddress = *address; }
void QUILADDR_GetOwnAddress(QuilAddress* out) { *out = ownAddress; }
uint8_t QUILADDR_GetOwnController() { return ownAddress.controller; }
uint8_t QUILADDR_GetOwnZone() { return ownAddress.zone; }
uint8_t QUILADDR_GetOwnKeypad() { return ownAddress.keypad; }

void QUILADDR_SetTarget(const QuilAddress* address) { nextTarget = *address; }
uint8_t QUILADDR_SetTargetController(uint8_t controller) { return store(nextTarget.controller, controller); }
uint8_t QUILADDR_SetTargetZone(uint8_t zone) { return store(nextTarget.zone, zone); }
uint8_t QUILADDR_SetTargetKeypad(uint8_t keypad) { return store(nextTarget.keypad, keypad); }
uint8_t QUILADDR_GetTarget(QuilAddress* out) {
  *out = nextTarget;
  return nextTarget.keypad;
}
uint8_t QUILADDR_GetTargetController() { return nextTarget.controller; }
uint8_t QUILADDR_GetTargetZone() { return nextTarget.zone; }
uint8_t QUILADDR_GetTargetKeypad() { return nextTarget.keypad; }

// Not a pure query: a match with the own address also overwrites the current frame's source, while
// a match by the local keypad byte alone leaves it as it was.
uint8_t QUILADDR_IsTargetLocal() {
  if (nextTarget == ownAddress) {
    currentFrame->source = ownAddress;
    return 1;
  }
  return nextTarget.keypad == QUIL_KEYPAD_LOCAL ? 1 : 0;
}

uint8_t QUILADDR_IsLocalKeypad(const QuilAddress* address) {
  return address->keypad == QUIL_KEYPAD_LOCAL ? 1 : 0;
}

// One matching byte is enough: 126:0:0 is special by its controller, 0:0:120 by its keypad (0x78).
uint8_t QUILADDR_IsSpecialId(const QuilAddress* address) {
  return isSpecialKeypad(address->keypad) || isSpecialController(address->controller) ? 1 : 0;
}

// The target and flag are stored before the decision, because a filter hook may ask for them; they
// stay stored when the frame is refused.
uint8_t QUILADDR_IsForMe(const QuilAddress* target) {
  currentFrame->target = *target;
  currentFrame->special = QUILADDR_IsSpecialId(target) || target->keypad == 0x70 ? 1 : 0;
  return QUILADDR_Accepts(target, QUILPORT_GetLastMsgType());
}

// An event frame without an event hook falls through to the default filter. The answer of a hook
// is final: the own address is then not compared.
uint8_t QUILADDR_Accepts(const QuilAddress* target, uint8_t msgType) {
  if (msgType == QUILMSG_EVENT && eventFilterHook != nullptr) {
    return eventFilterHook(target, msgType);
  }
  if (filterHook != nullptr) return filterHook(target, msgType);
  return *target == ownAddress ? 1 : 0;
}

// Judges by the target recorded in the current context and ignores the path. The special flag is
// tested first, so the hook is not asked about a special target.
uint8_t QUILADDR_WantsAck(const PATH*, const uint8_t* data) {
  const QuilFrameContext& frame = *currentFrame;
  if (frame.special) return 0;
  if (ackHook != nullptr) return ackHook(&frame.target, data);
  return frame.target == ownAddress ? 1 : 0;
}

uint8_t QUILADDR_IsSpecialFrame() { return currentFrame->special; }

void QUILADDR_GetFrameTarget(QuilAddress* out) { *out = currentFrame->target; }
void QUILADDR_GetFrameSource(QuilAddress* out) { *out = currentFrame->source; }
void QUILADDR_SetFrameSource(const QuilAddress* address) { currentFrame->source = *address; }
void QUILADDR_GetAcceptedTarget(QuilAddress* out) { *out = currentFrame->acceptedTarget; }
void QUILADDR_SetAcceptedTarget(const QuilAddress* address) {
  currentFrame->acceptedTarget = *address;
}
void QUILADDR_GetRequester(QuilAddress* out) { *out = currentFrame->requester; }
void QUILADDR_SetRequester(const QuilAddress* address) { currentFrame->requester = *address; }

void QUILADDR_SetFilterHook(QuilAddrFilterFn hook) { filterHook = hook; }
void QUILADDR_SetEventFilterHook(QuilAddrFilterFn hook) { eventFilterHook = hook; }
void QUILADDR_SetAckHook(QuilAddrAckFn hook) { ackHook = hook; }

uint8_t QUILADDR_Parse(QuilAddress* out, const char* text) {
  if (text == nullptr) return 0;
  QuilAddress parsed;
  // Each call moves text on to the next field, and the first failure ends the chain: "0:0" fails
  // at the second field, which ends in a zero where ':' is due. Parsing into a local keeps the
  // caller's address untouched on failure.
  if (!parseField(text, ':', &parsed.controller) || !parseField(text, ':', &parsed.zone) ||
      !parseField(text, '\0', &parsed.keypad)) {
    return 0;
  }
  *out = parsed;
  return 1;
}

// The bytes are promoted to int, so they come out as numbers rather than characters, and without
// padding.
std::string QUILADDR_Text(const QuilAddress& address) {
  return std::to_string(address.controller) + ":" + std::to_string(address.zone) + ":" +
         std::to_string(address.keypad);
}
