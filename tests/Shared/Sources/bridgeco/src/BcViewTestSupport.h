// Shared helpers of the DRC view tests: views built from XML text.
#pragma once

#include <tinyxml.h>

#include <string>
#include <vector>

#include "BcCmd.h"
#include "BcModule.h"
#include "BcReg.h"
#include "BcView.h"

// A register-71 packet as the module sends it, carrying the text.
inline BcCmd drcMessage(const std::string& text) {
  BcCmd cmd;
  cmd.setType(BC_CMD_LONG_WRITE);
  cmd.setReg(BC_REG_DRC);
  cmd.setData(text.data(), text.size());
  return cmd;
}

// Applies the children of one <view> or <update> element to a view, as the
// module proxy does, but without its checks of the whole message.
inline void applyChildren(BcView& view, const std::string& xml) {
  TiXmlDocument document;
  document.Parse(xml.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  const TiXmlElement* top = document.FirstChildElement();
  if (top == nullptr) return;
  bool isView = std::string(top->Value()) == "view";
  BcModule module;
  for (const TiXmlElement* child = top->FirstChildElement(); child; child = child->NextSiblingElement()) {
    module.drcViewUpdate(*child, view, isView);
  }
}

inline std::vector<std::string> textIds(const BcView& view) {
  std::vector<BcTextTag> tags;
  view.textTagList(tags);
  std::vector<std::string> ids;
  for (const BcTextTag& tag : tags) ids.push_back(tag.id);
  return ids;
}
