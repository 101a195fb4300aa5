// The "Pandora" row of the top menu. While the device's Pandora account is
// not signed in it is a two-field text entry (user name, password) that
// starts the sign-in; once signed in it leads into the station list or
// resumes the last Pandora stream. Whether the account is signed in is the
// module's cached account status, never kept here.
#pragma once

#include <string>

#include "MXCommon.h"
#include "MXPandoraInvalidCountry.h"
#include "MXPandoraInvalidLogin.h"
#include "MXPandoraStationList.h"
#include "QVPath.h"

class MXPandoraMain : public MXCommon {
 public:
  // The fields of the sign-in form.
  enum Field : unsigned { Field_UserName = 0, Field_Password = 1 };
  // The rows of the sign-in form's level, in this order: the Login task
  // selects the first on success and the second on failure.
  enum FormRow : unsigned { FormRow_StationList = 0, FormRow_LoginFailed = 1 };

  // The user-name and password cells of the Pandora credentials row; kept,
  // never read.
  MXPandoraMain(const QVPath& userNamePath, const QVPath& passwordPath);

  // The module's cached Pandora account status is "signed in".
  static bool isLoggedIn();

  // The module's list, not the screen's own rows.
  void getList(unsigned start, unsigned count, int reqId, StreamSession& session) override;
  void select(int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;
  int type() override;
  int mode() override;

 private:
  // Records on the current level that the module reaches it by GoTo Pandora.
  static void markGoToPandora(StreamSession& session);
  // The session's current level is this screen's sign-in form.
  bool showsSignInForm(StreamSession& session);
  void selectSignedIn(int reqId, StreamSession& session);
  void signIn(int n, int reqId, StreamSession& session);

  MXPandoraStationList stationList_;
  MXPandoraInvalidCountry invalidCountry_;
  MXPandoraInvalidLogin invalidLogin_;
  QVPath userNamePath_;
  QVPath passwordPath_;
};
