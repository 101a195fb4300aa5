// What the two Pandora text entries share (a new station's search string, a
// station's new name): the module waits in its own text-request screen
// while the keypad types, so leaving the entry takes the module out of it
// too, and a blank text is refused with the "Error" screen instead of being
// sent.
#pragma once

#include <string>

#include "MXCommon.h"
#include "MXPandoraEmptySearchInfo.h"

enum class StreamerTaskType : int;

class MXPandoraTextEntry : public MXTextEntry {
 public:
  // The rows of the entry's level, in this order.
  enum EntryRow : unsigned { EntryRow_Result = 0, EntryRow_Blank = 1 };

  // result is the screen of the entry's first row.
  MXPandoraTextEntry(const std::string& name, const std::string& prompt, MenuExtension& result);

  // Opens the entry's level: the result row, then the "Error" row.
  void select(int reqId, StreamSession& session) override;
  void goBack(unsigned levels, int reqId, StreamSession& session) override;
  void goHome(int reqId, StreamSession& session) override;

 protected:
  // A blank text opens "Error"; any other is queued as a task of the type,
  // as typed.
  void confirm(StreamerTaskType task, int reqId, StreamSession& session);
  // The entry's level and the level it was opened from.
  static constexpr int kEntryLevels = 2;

 private:
  MenuExtension& result_;
  MXPandoraEmptySearchInfo emptySearch_;
};
