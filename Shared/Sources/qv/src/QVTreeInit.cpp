// Kept apart from the rest of the tree: only a program that attaches a store
// needs installQVTreeHandlers, which each such program defines.
#include "FatalReport.h"
#include "INVTree.h"
#include "QVTree.h"

void QVTree::init(INVTree* pNVTree) {
  ASSERT_MSG_SHOWN(pNVTree != nullptr, "pNVTree != __null", "QVTree::init: received NULL QVTree::init");
  if (pNVTree_ != nullptr) return;
  pNVTree_ = pNVTree;
  pNVTree_->restore();
  installQVTreeHandlers(*this);
}
