/*
 * Loads a variable from the store once at init and writes it back after each successful change.
 * The setters and adjusters forward to the wrapped variable first and pass its result through
 * storeIfChanged, which needs the store pointer given at construction.
 */
#include "QVPersist.h"

#include <iostream>

#include "FatalReport.h"

QVPersist::QVPersist(const QVPath& path, QVBase* variable, INVTree* store)
    : QVBase("QVBase"), QVDecorator(path, variable), pNVTree_(store), pNV_(nullptr) {}

QVPersist::~QVPersist() {}

QVError QVPersist::init(QVBase& parent) {
  pQV->init(parent);
  ASSERT_VALID_PTR(pNVTree_);
  // No entry leaves the variable at its initial value.
  pNV_ = pNVTree_->getNV(path_);
  if (pNV_ == nullptr) return QV_OK;
  if (!storedValueFits(*pNV_, *pQV)) {
    std::cerr << "QVPersist::init(" << path_ << "): the stored value does not fit "
              << pQV->name() << "; keeping its initial value" << std::endl;
    return QV_OK;
  }
  switch (pQV->type()) {
    case QVTypeInteger:
      for (unsigned i = 0; i < pNV_->tblSize(); ++i) {
        int value = 0;
        // Goes to the wrapped variable, not through this object's own set, so loading does not
        // write back to the store. A row that cannot be read keeps its initial value.
        if (pNV_->get(value, i) == 0) pQV->set(value, i, false);
      }
      break;
    case QVTypeString:
    case QVTypeBlob:
      for (unsigned i = 0; i < pNV_->tblSize(); ++i) {
        std::string text;
        if (pNV_->get(text, i) == 0) pQV->set(text, i, false);
      }
      break;
    default:
      ASSERT(0);
  }
  return QV_OK;
}

int QVPersist::storeIfChanged(int result, unsigned index) {
  if (result != 0) return result;
  // The store receives this decorator and the row rather than a value, so the variable must
  // already hold the new one. A result of 0 for row 2 calls the store with index 2; a result of 1
  // returns untouched.
  return pNVTree_->set(path_, *this, index);
}

int QVPersist::set(int value, bool check) { return storeIfChanged(pQV->set(value, check), 0); }

int QVPersist::set(int value, unsigned index, bool check) {
  return storeIfChanged(pQV->set(value, index, check), index);
}

int QVPersist::set(const std::string& value, bool check) {
  return storeIfChanged(pQV->set(value, check), 0);
}

int QVPersist::set(const std::string& value, unsigned index, bool check) {
  return storeIfChanged(pQV->set(value, index, check), index);
}

int QVPersist::set(unsigned char* p, unsigned n, unsigned offset) {
  return storeIfChanged(pQV->set(p, n, offset), 0);
}

int QVPersist::set(unsigned char* p, unsigned n, unsigned index, unsigned offset) {
  return storeIfChanged(pQV->set(p, n, index, offset), index);
}

int QVPersist::adjust(int delta, bool check) { return storeIfChanged(pQV->adjust(delta, check), 0); }

int QVPersist::adjust(int delta, unsigned index, bool check) {
  return storeIfChanged(pQV->adjust(delta, index, check), index);
}
