// What the service screens reach of the system state machine: whether a
// service restore is under way, starting one for a provider, and events for
// the machine itself. The program installs the first two at start-up; tests
// install recording ones. Until then no restore is pending and a restore
// request is only logged.
#pragma once

struct Msg;
class StreamSession;

struct MenuSystemServices {
  bool (*isServiceRestorePending)();
  // Replays the provider's stored listening position for the session.
  void (*restoreService)(int providerMode, StreamSession& session);
};
void MENU_InstallSystemServices(const MenuSystemServices& services);
void MENU_ResetSystemServices();

bool MENU_IsServiceRestorePending();
// Whether a restore can be started at all (the machine installed one).
bool MENU_CanRestoreService();
void MENU_RestoreService(int providerMode, StreamSession& session);
// Posts msg to the system state machine when it is registered and working.
void MENU_PostToSystem(const Msg& msg);
