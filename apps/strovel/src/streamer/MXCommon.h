// The common bases of the keypad screens. MXCommon serves screens whose rows
// are their own (no module list): it answers list pages at once, steps back
// one menu level and keeps the text fields. MXInfo is a one-page info
// screen, MXMenu a list whose choice the module streamer task carries out,
// MXNowPlaying the row that leads to the play screen and MXTextEntry a screen
// on which the user types a text. Each fixes the kind the keypad UI uses to
// draw the screen and to decide what OK does.
#pragma once

#include <string>

#include "MenuExtension.h"
#include "MenuItem.h"

class MXCommon : public MenuExtension {
 public:
  explicit MXCommon(const std::string& name);

  void getList(unsigned start, unsigned count, int reqId, StreamSession& session) override;
  // Pops exactly one level, whatever levels asks.
  void goBack(unsigned levels, int reqId, StreamSession& session) override;
  void goHome(int reqId, StreamSession& session) override;
  void setUserText(unsigned index, const std::string& text, StreamSession& session) override;
  // Empty without text fields, "null" for an index past the last field.
  std::string getUserText(unsigned index, StreamSession& session) override;
  void sendControl(int control, int reqId, StreamSession& session) override;
  // Opens the screen's own level and replies SelectItemStatus.
  void select(int reqId, StreamSession& session) override;
  // Selects row n of the current level, runs this screen's select and
  // replies SelectItemStatus (so a replying select answers twice).
  void selectItem(int n, int reqId, StreamSession& session) override;

 protected:
  // Posts a reply with the status and request id to the session's machine.
  static void reply(int event, int reqId, StreamSession& session);
};

class MXInfo : public MXCommon {
 public:
  MXInfo(const std::string& name, const std::string& text);

  // The text in the language of the moment.
  const std::string info(StreamSession& session) override;
  void goBack(unsigned levels, int reqId, StreamSession& session) override;
  void goHome(int reqId, StreamSession& session) override;
  void sendControl(int control, int reqId, StreamSession& session) override;
  // Opens the level and tells the keypad's UI to draw the info screen.
  void select(int reqId, StreamSession& session) override;
  int type() override { return MenuItemType_Info; }

  void setText(const std::string& text) { text_ = text; }

 protected:
  std::string text_;
};

class MXMenu : public MXCommon {
 public:
  explicit MXMenu(const std::string& name);
  // The module streamer task selects the row.
  void selectItem(int n, int reqId, StreamSession& session) override;
  int type() override { return MenuItemType_Menu; }
};

class MXNowPlaying : public MXCommon {
 public:
  explicit MXNowPlaying(const std::string& name);
  // Also asks the module to refresh its play view.
  void select(int reqId, StreamSession& session) override;
  int type() override { return MenuItemType_NowPlaying; }
};

class MXTextEntry : public MXCommon {
 public:
  // The prompt, translated, is the one help line; subclasses add the field.
  MXTextEntry(const std::string& name, const std::string& prompt);
  void goBack(unsigned levels, int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;
  int type() override { return MenuItemType_TextEntry; }
  // The help becomes this one line, translated.
  virtual void setHelp(const std::string& text);
};
