/*
 * Leaves browsing to the module: choosing the row only queues a GoTo task for SiriusXM, with no
 * reply sent here, and list requests go to the base class.
 */
#include "MXSiriusChannelList.h"

#include "StreamContext.h"
#include "StreamerTask.h"

MXSiriusChannelList::MXSiriusChannelList() : MXMenu("Categories") {}

void MXSiriusChannelList::getList(unsigned start, unsigned count, int reqId,
                                  StreamSession& session) {
  MenuExtension::getList(start, count, reqId, session);
}

void MXSiriusChannelList::select(int reqId, StreamSession& session) {
  log("MXSiriusChannelList::select(", {reqId});
  queueTask(static_cast<int>(StreamerTaskType::GoTo), session, reqId, StreamSource_SiriusXM, 0);
}
