// What the module proxy tells the program that runs it about the module's
// reach. The program implements it and hands it to the proxy
// (BcModule::setEvents); a proxy without one tells nobody.
#pragma once

// Why the module cannot be reached, or can again.
enum class BcModuleReason {
  Link,   // the link to the module bridge closed, or is back
  Power,  // the board powered the module down, or up again
};

class BcModuleEvents {
 public:
  virtual ~BcModuleEvents() = default;
  // Nothing asked of the module will be answered, for the reason given. The
  // proxy has forgotten what it held of the module's state; the program
  // ends the work it has on the module.
  virtual void moduleUnreachable(BcModuleReason reason) = 0;
  // What was unreachable for the reason given is back: the link answers
  // again, or the module has power again (and starts afresh).
  virtual void moduleReachable(BcModuleReason reason) = 0;
  // A device-id request to the authentication bridge will get no answer:
  // there is no link to ask through, or the link went before the answer.
  virtual void acpDeviceIdUnavailable() = 0;
};
