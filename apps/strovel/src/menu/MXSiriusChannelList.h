// The SiriusXM "Categories" row: the module's SiriusXM browse list.
#pragma once

#include "MXCommon.h"

class MXSiriusChannelList : public MXMenu {
 public:
  MXSiriusChannelList();

  // The rows are the module's.
  void getList(unsigned start, unsigned count, int reqId, StreamSession& session) override;
  // Sends the module to its SiriusXM top list; the GoTo task replies.
  void select(int reqId, StreamSession& session) override;
};
