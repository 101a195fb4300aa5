// SET messages: senders, the receiver, segmentation of long values and the
// answer to a GET.
//
// A value longer than the segment size goes out in segments; an acknowledged
// SET sends each further segment when the previous one was acknowledged (ACK
// kind 2), an unacknowledged one sends them all at once. The receiver places
// packet k at byte offset k x (segment length of packet 0) of the object.
//
// Sender results: 0 sent; 1 no transaction slot; 2 the source object does
// not exist; 3 header; 4 frame full; 5 lead byte; 6 object read; 7 finish;
// 8 send failed; 255 bad PATH or a failure after the first segment. A SET to
// a local target (keypad 0x73) is applied to this program's own objects:
// 0, 2 absent, 9 refused, 255 bad PATH. Whatever the failure, the slot is
// released.
#pragma once

#include <cstdint>

#include "QuilAddress.h"
#include "QuilMessage.h"
#include "QuilObject.h"
#include "QuilTransaction.h"

struct QuilPortRx;

enum QuilSetResult : uint8_t {
  QUILSET_OK = 0,
  QUILSET_NO_SLOT = 1,
  QUILSET_SOURCE_ABSENT = 2,
  QUILSET_HEADER_FAILED = 3,
  QUILSET_FRAME_FULL = 4,
  QUILSET_LEAD_BYTE_FAILED = 5,
  QUILSET_READ_FAILED = 6,
  QUILSET_FINISH_FAILED = 7,
  QUILSET_SEND_FAILED = 8,
  QUILSET_LOCAL_REFUSED = 9,
  QUILSET_BAD_PATH = 255,
};

// Called at the end of every received SET segment: the decoded body, whose
// data are the segment (after any lead byte), the arrival port and the
// context of the SET's frame (its requester is the sender).
typedef void (*QuilSetReceivedHookFn)(const QuilSetBody* set, uint8_t port,
                                      const QuilFrameContext* frame);

// Message handler of type 0, ACK hooks 2, 8, 9 and 11, GET responder of
// type 0. After QUILPORT_Init.
void QUILSET_Init();

// The core sender. With data, length bytes of it (every segment comes from
// this buffer, which must stay valid until the SET is done or failed);
// without, the value of the object named by the pair's source PATH.
// Acknowledged when ack is set and the address rules allow it.
uint8_t QUILSET_Send(const QuilPathPair* pair, const uint8_t* data, uint16_t length,
                     const QuilAddress* target, uint8_t port, uint8_t ack);
// Acknowledged unless target is a special address.
uint8_t QUILSET_SendTo(const QuilPathPair* pair, const uint8_t* data, uint16_t length,
                       const QuilAddress* target, uint8_t port);
// As QUILSET_SendTo; answers a GET. It never waits for its slot: with none
// free it gives 1, and its slot is one that the answer policy may give up
// (QuilAnswerQueue.h).
uint8_t QUILSET_SendReply(const QuilPathPair* pair, const uint8_t* data, uint16_t length,
                          const QuilAddress* target, uint8_t port);
// As QUILSET_SendTo with the acknowledge flag given.
uint8_t QUILSET_SendEx(const QuilPathPair* pair, const uint8_t* data, uint16_t length,
                       const QuilAddress* target, uint8_t port, uint8_t ack);
// Destination and source PATH 1.1, never acknowledged (keypad displays).
uint8_t QUILSET_SendToDefaultPath(const uint8_t* data, uint16_t length, const QuilAddress* target,
                                  uint8_t port);
// The value of the pair's source object to the next target; 255 reports
// error 27, any other result gives 0.
uint8_t QUILSET_SendToTarget(const QuilPathPair* pair, uint8_t port);
// The slot's next segment; 255 when nothing is left or it could not be sent
// (the caller then releases the slot).
uint8_t QUILSET_SendNextSegment(QuilTransaction* slot);
// Applies a SET to this program's own objects: the data, or without data the
// value of the source object, into the destination object.
uint8_t QUILSET_ApplyLocal(const QuilPathPair* pair, const uint8_t* data, uint16_t length);

// Receiver of type 0 frames.
void QUILSET_OnMessage(QuilPortRx* rx);
// GET responder of type 0: answers with a SET of the asked object to the
// asker, named by the asker's PATH, through the answer queue, where an
// answer whose asker's slot is taken waits for it (QuilAnswerQueue.h); a
// failure answers ACK kind 9 and reports error 36. Returns 0 when the answer
// was sent or waits, else the send result.
uint8_t QUILSET_Respond(const QuilPathPair* pair, uint8_t port, const QuilFrameContext* frame);
// Refuses a GET whose answer could not be sent: ACK kind 9 from ackSource to
// asker on port, and error 36.
void QUILSET_RefuseAnswer(uint8_t port, const QuilAddress* asker, const QuilAddress* ackSource);

void QUILSET_SetReceivedHook(QuilSetReceivedHookFn hook);
// After every first segment was sent.
void QUILSET_SetSentHook(QuilCursorHookFn hook);
// When the last segment was acknowledged, or at once for an unacknowledged SET.
void QUILSET_SetDoneHook(QuilCursorHookFn hook);
// After every further segment was sent.
void QUILSET_SetSegmentHook(QuilCursorHookFn hook);
// When a SET's retries run out.
void QUILSET_SetFailedHook(QuilCursorHookFn hook);
// On ACK kind 9.
void QUILSET_SetRejectedHook(QuilCursorHookFn hook);
