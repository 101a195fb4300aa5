// "New Station": the keypad types the search string from which the module
// creates a new Pandora station. The entry always starts empty.
#pragma once

#include <string>

#include "MXPandoraTextEntry.h"

class MXPandoraCreateStation : public MXPandoraTextEntry {
 public:
  MXPandoraCreateStation();

  // Always empty, whatever was typed before.
  std::string getUserText(unsigned index, StreamSession& session) override;
  // The string the AddStation task searches for.
  std::string searchStr() const { return userText_.front(); }
  // Queues AddStation with the text as typed; a blank one shows "Error".
  void selectItem(int n, int reqId, StreamSession& session) override;

 private:
  MXMenu searchResults_{"Create Station Search Results"};
};
