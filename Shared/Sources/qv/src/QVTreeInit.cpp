/*
 * Attaches a tree to its store and runs the program's start-up hook, which is kept in one
 * process-wide copy that a reset leaves alone.
 */
#include "FatalReport.h"
#include "INVTree.h"
#include "QVTree.h"

namespace {
QVTreeHooks gHooks = {nullptr};
}  // namespace

QVTreeHooks QVTree_InstallHooks(const QVTreeHooks& hooks) {
  const QVTreeHooks before = gHooks;
  gHooks = hooks;
  return before;
}

void QVTree_Reset() { theQVTree.forgetAll(); }

void installQVTreeHandlers(QVTree& tree) {
  if (gHooks.installHandlers) gHooks.installHandlers(tree);
}

void QVTree::init(INVTree* pNVTree) {
  ASSERT_MSG_SHOWN(pNVTree != nullptr, "pNVTree != __null", "QVTree::init: received NULL QVTree::init");
  // A repeated call changes nothing; forgetAll nulls the pointer, which lets a later init attach
  // and restore again.
  if (pNVTree_ != nullptr) return;
  pNVTree_ = pNVTree;
  pNVTree_->restore();
  installQVTreeHandlers(*this);
}

void QVTree::forgetAll() {
  rootChildren_.clear();
  nodeCount_ = 0;
  pNVTree_ = nullptr;
}
