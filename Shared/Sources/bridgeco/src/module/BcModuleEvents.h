// What the module proxy tells the program that runs it about the module's
// links. The program implements it and hands it to the proxy
// (BcModule::setEvents); a proxy without one tells nobody.
#pragma once

class BcModuleEvents {
 public:
  virtual ~BcModuleEvents() = default;
  // Nothing asked of the module will be answered: its link has closed, or
  // the board powers it down. The program ends the work it has on it.
  virtual void moduleLinkLost() = 0;
  // The module link is back after a loss; the module answers on it again.
  virtual void moduleLinkRestored() = 0;
  // A device-id request to the authentication bridge will get no answer:
  // there is no link to ask through, or the link went before the answer.
  virtual void acpDeviceIdUnavailable() = 0;
};
