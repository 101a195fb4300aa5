// The SiriusXM entry of the top menu. Signed in, it is a menu of
// "Categories" and "Logout", or brings back the last SiriusXM listening
// position when nothing holds it on the menu; signed out, it is a two-field
// form (user name, password) whose confirmation starts a Login task. The
// credentials live in two variables of the tree, never in the screen.
#pragma once

#include <string>

#include "MXCommon.h"
#include "MXSiriusChannelList.h"
#include "MXSiriusConfirmLogout.h"
#include "MXSiriusInvalidLogin.h"
#include "QVPath.h"

class MXSiriusMain : public MXCommon {
 public:
  // Rows of the level the screen opens.
  static constexpr int kCategoriesRow = 0;
  static constexpr int kLoginFailedRow = 1;
  static constexpr int kLogoutRow = 1;
  // The web site named in the form's help.
  static constexpr const char* kWebSite = "www.siriusxm.com";

  MXSiriusMain(const QVPath& userNamePath, const QVPath& passwordPath);

  // The module reports the SiriusXM account signed in.
  static bool isLoggedIn();

  // A list when signed in, the form otherwise.
  int type() override;
  int mode() override;
  void setUserText(unsigned index, const std::string& text, StreamSession& session) override;
  // The stored text of the field, unless the last login was refused (the
  // form then starts empty). The keypad UI never sends a hidden field's
  // stored text to a keypad, and the log shows the password as the mask.
  std::string getUserText(unsigned index, StreamSession& session) override;
  void select(int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;

 private:
  static constexpr unsigned kUserNameField = 0;
  static constexpr unsigned kPasswordField = 1;

  // Whether select opens the menu rather than restoring the service.
  static bool opensMenu();
  // The tree variable of a form field; any other index is a broken invariant.
  const QVPath& fieldPath(unsigned index) const;
  void login(int reqId, StreamSession& session);
  // The session's level was built while the account was signed in.
  bool showsSignedInList(StreamSession& session) const;
  // The status changed while the list was shown: back out of the list and
  // open the screen again, now as the form.
  void reopen(int reqId, StreamSession& session);

  MXSiriusChannelList channelList_;
  MXSiriusConfirmLogout confirmLogout_;
  MXSiriusInvalidLogin invalidLogin_;
  QVPath userNamePath_;
  QVPath passwordPath_;
};
