// "Rename Station": the keypad edits the name of the playing Pandora
// station; the entry starts with the current name, which the module task
// puts in before it opens the screen.
#pragma once

#include <string>

#include "MXPandoraTextEntry.h"

class MXPandoraOptionRenameStation : public MXPandoraTextEntry {
 public:
  MXPandoraOptionRenameStation();

  // The name typed so far, whatever the index.
  std::string getUserText(unsigned index, StreamSession& session) override;
  // Queues RenameStation with the name as typed; a blank one shows "Error".
  void selectItem(int n, int reqId, StreamSession& session) override;

 private:
  MXInfo untitledInfo_{"", ""};
};
