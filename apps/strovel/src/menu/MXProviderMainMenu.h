// The entry of a module-browsed source in the top menu (TuneIn, Media
// Server, USB, vTuner, Party). Its rows are the module's own list for the
// source. Choosing the entry either brings the source back where the user
// last left it (a service restore, the keypad going to Now Playing), or opens
// the source's top level on the module with a GoTo task. The sources differ
// only in the constant data of a ProviderEntry.
#pragma once

#include "BcModule.h"
#include "MXCommon.h"
#include "StreamContext.h"

// What tells one source's entry from another.
struct ProviderEntry {
  // The class name in the log lines.
  const char* className;
  const char* title;
  // The provider mode the entry reports and restores; 0 keeps the base mode
  // and never restores.
  int mode;
  // The module's number of the source, carried by the GoTo task.
  StreamSourceCode source;
  // Whether the module plays this source now; null for an entry that never
  // restores.
  bool (BcModule::*isPlaying)() const;
};

class MXProviderMainMenu : public MXMenu {
 public:
  explicit MXProviderMainMenu(const ProviderEntry& entry);

  // The module's list, never an immediate page.
  void getList(unsigned start, unsigned count, int reqId, StreamSession& session) override;
  void select(int reqId, StreamSession& session) override;
  int mode() override;

 private:
  // The source is opened rather than restored: it plays now, there is no
  // valid restore record, another restore has not finished, or no restore
  // can be started.
  bool opensSource() const;
  void openSource(int reqId, StreamSession& session);
  void restoreSource(int reqId, StreamSession& session);

  const ProviderEntry& entry_;
};
