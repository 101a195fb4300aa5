/*
 * Packs a short text into a framed display message and pushes it through the variable tree. A
 * remote blob is hung at 10.200, bound to path 1.1 of the device, given the message as hex digits
 * and taken out again. The order matters: the parent branch must be there before the blob is
 * added, and it goes only after the blob is removed.
 */
#include "QuilDebugMessage.h"

#include <iostream>

#include "FatalReport.h"
#include "QVBranch.h"
#include "QVRemote.h"
#include "QVTree.h"
#include "dbstrm.h"

namespace {
const unsigned char kDebugDevice[3] = {126, 0, 0};
const char* const kParentPath = "10";
const char* const kLocalPath = "10.200";
const char* const kRemotePath = "1.1";
// The message's text field holds 37 bytes, the last always zero.
const int kTextFieldSize = 37;
const std::size_t kMaxTextLength = kTextFieldSize - 1;
const unsigned char kDisplayAndSource = 0x40;  // display 4, source 0
const unsigned char kFieldId = 0;
const unsigned char kScreenId = 0;
const unsigned char kAckWanted = 1;

// The result is the three header bytes, the text cut to 36 characters and a closing zero, so it is
// 4 bytes longer than the text kept: "abc" gives 7 bytes, 50 characters give 40, and an empty text
// still gives 4.
std::string displayMessage(const std::string& text) {
  std::string message;
  message += static_cast<char>(kDisplayAndSource);
  message += static_cast<char>(kFieldId);
  message += static_cast<char>(kScreenId);
  message += text.substr(0, kMaxTextLength);
  message += '\0';
  return message;
}
}  // namespace

void SendQuilDebugMessage(const std::string& text) {
  cqvsocket << "    creating temporary QVRemoteBlob at " << kLocalPath
            << " for sending 1.1 debug display message" << std::endl;
  // The program's tree need not have a branch 10; one is lent for the call.
  const QVPath parent(kParentPath);
  // Remembered so that only a branch lent here is removed at the end; one the program already had
  // must stay.
  const bool lendParent = !theQVTree.exists(parent);
  if (lendParent) theQVTree.add(parent, new QVBranch("debug display", 1), false);

  const QVPath local(kLocalPath);
  QVRemoteBlob* quilVar = new QVRemoteBlob(local, QVPath(kRemotePath), kDebugDevice,
                                           kTextFieldSize, false, 0, "remote display writer",
                                           kAckWanted);
  ASSERT_VALID_PTR(quilVar);
  theQVTree.add(local, quilVar, false);
  QVBase& variable = theQVTree.getQV(local);
  ASSERT_MSG(variable.err() == 0, "failed to find 1.1 QV we just added");

  const std::string message = displayMessage(text);
  cqvsocket << "          About to send Quil Display message:" << std::endl
            << "              display = " << (kDisplayAndSource >> 4)
            << ", source = " << (kDisplayAndSource & 0x0f) << std::endl
            << "              char fieldID = " << static_cast<int>(kFieldId) << std::endl
            << "              char screenID  = " << static_cast<int>(kScreenId) << std::endl
            << "              " << message.substr(3, message.size() - 4) << std::endl;
  // The size is passed along because the header itself holds zero bytes: a length found by
  // scanning for a zero would stop after the first byte.
  const std::string hex = bytesToHexString(reinterpret_cast<const unsigned char*>(message.data()),
                                           static_cast<unsigned>(message.size()));
  cqvsocket << "  Sending Hex string: " << hex << std::endl;
  // A rejected set is only reported; the cleanup below runs either way.
  if (variable.set(hex, true) == QV_REJECTED) {
    std::cerr << "SendQuilDebugMessage: failed to send message" << std::endl;
  }
  theQVTree.remove(local);
  if (lendParent) theQVTree.remove(parent);
}
