// A screen that answers nothing: a title, a kind and a provider mode, for the
// tests and fuzz targets that need a menu level or a requester of module rows
// but none of a screen's replies.
#pragma once

#include <string>

#include "MenuExtension.h"
#include "MenuItem.h"

class StubScreen : public MenuExtension {
 public:
  explicit StubScreen(const std::string& title, int kind = MenuItemType_Menu,
                      int providerMode = ProviderMode_None)
      : MenuExtension(title), kind_(kind), mode_(providerMode) {}

  void goBack(unsigned, int, StreamSession&) override {}
  void goHome(int, StreamSession&) override {}
  void setUserText(unsigned, const std::string&, StreamSession&) override {}
  std::string getUserText(unsigned, StreamSession&) override { return std::string(); }
  void sendControl(int, int, StreamSession&) override {}
  void selectItem(int, int, StreamSession&) override {}
  int type() override { return kind_; }
  int mode() override { return mode_; }

 private:
  int kind_;
  int mode_;
};
