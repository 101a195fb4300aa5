/*
 * Gives the store its default behaviour: setting a row reports success without storing anything,
 * and flushIfEnabled writes until disable is called.
 */
#include "INVTree.h"

#include "QVBase.h"

INVBase::~INVBase() {}

INVTree::INVTree() : enabled_(true) {}

INVTree::~INVTree() {}

int INVTree::set(const QVPath&, QVBase&, unsigned) { return 0; }

void INVTree::flushIfEnabled() {
  if (enabled_) flush();
}

bool storedValueFits(const INVBase& stored, const QVBase& variable) {
  int kind;
  switch (variable.type()) {
    case QVTypeInteger:
      kind = 0;
      break;
    case QVTypeString:
    case QVTypeBlob:
      kind = 1;
      break;
    default:
      return false;
  }
  // A 4-row value does not fit a 5-row variable.
  return stored.type() == kind && stored.tblSize() == variable.tblSize();
}
