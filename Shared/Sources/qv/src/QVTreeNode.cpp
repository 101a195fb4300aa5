/*
 * Forwards the operations on a tree node to the variable it wraps, using that variable's indexed
 * forms. A plain call goes to the node's indexed overload with row 0, which checks the type where
 * the operation depends on it and then calls pQV. A result comes back from the wrapped variable
 * unchanged. The node itself holds only its child slots and their count, which the tree maintains.
 */
#include "FatalReport.h"
#include "QVNull.h"
#include "QVTree.h"
#include "dbstrm.h"

// Built on the first call, so static objects in other units can use it whatever their construction
// order. Its address serves as its identity, as in the node's destructor.
QVNull& QVTree::nullQV() {
  static QVNull nullVariable;
  return nullVariable;
}

// QVBase is a virtual base, so this most derived constructor has to initialise it itself. The node
// starts with an empty path.
QVTree::QVNode::QVNode(QVBase* wrapped)
    : QVBase("QVBase"), QVDecorator(QVPath(), wrapped), childCount_(0) {
  cqv << "QVTree::QVNode::QVNode(" << static_cast<const void*>(this)
      << ", pQV = " << static_cast<const void*>(wrapped) << ")" << std::endl;
}

QVTree::QVNode::~QVNode() {
  cqv << "QVTree::QVNode()::~QVNode(" << static_cast<const void*>(this) << ")" << std::endl;
  // The shared null variable outlives every node.
  if (pQV == &nullQV()) pQV = nullptr;
  std::vector<QVNode*>().swap(children_);
}

// With four slots, slot 3 holds level 2 and slot 4 is already past the end, giving null.
QVTree::QVNode* QVTree::QVNode::child(unsigned slot) const {
  return slot < children_.size() ? children_[slot] : nullptr;
}

void QVTree::QVNode::checkInteger() { ASSERT(type() == QVTypeInteger); }

void QVTree::QVNode::checkStringOrBlob() {
  ASSERT((type() == QVTypeString) || (type() == QVTypeBlob));
}

// The QVNode:: qualifier binds the call statically: an override of the indexed form in a derived
// class is not reached from here.
QVError QVTree::QVNode::get(std::string& value) { return QVNode::get(value, 0u); }

QVError QVTree::QVNode::get(std::string& value, unsigned index) {
  checkStringOrBlob();
  return pQV->get(value, index);
}

QVError QVTree::QVNode::get(int& value) { return QVNode::get(value, 0u); }

QVError QVTree::QVNode::get(int& value, unsigned index) {
  ASSERT_MSG(type() == QVTypeInteger, "Type should be QVTypeInteger in QV " << *this);
  return pQV->get(value, index);
}

unsigned QVTree::QVNode::get(char* p, unsigned n, unsigned offset) {
  ASSERT_MSG(type() == QVTypeString || type() == QVTypeInteger || type() == QVTypeBlob,
             "Type should be QVTypeString, QVTypeInteger or QVTypeBlob in QV " << *this);
  // The row goes in ahead of the offset: n = 16 and offset = 4 arrive as (p, 16, 0, 4).
  return pQV->get(p, n, 0u, offset);
}

int QVTree::QVNode::set(int value, bool check) { return QVNode::set(value, 0u, check); }

int QVTree::QVNode::set(int value, unsigned index, bool check) {
  checkInteger();
  return pQV->set(value, index, check);
}

int QVTree::QVNode::set(const std::string& value, bool check) {
  return QVNode::set(value, 0u, check);
}

int QVTree::QVNode::set(const std::string& value, unsigned index, bool check) {
  checkStringOrBlob();
  return pQV->set(value, index, check);
}

int QVTree::QVNode::adjust(int delta, bool check) { return QVNode::adjust(delta, 0u, check); }

int QVTree::QVNode::adjust(int delta, unsigned index, bool check) {
  checkInteger();
  return pQV->adjust(delta, index, check);
}

void QVTree::QVNode::touch() { QVNode::touch(0u); }

// Touching and subscribing carry no value, so they are forwarded without a type check.
void QVTree::QVNode::touch(unsigned index) {
  cqv << "QVTree::QVNode::touch(" << index << ")" << std::endl;
  pQV->touch(index);
}

QVError QVTree::QVNode::checkSet(int value) { return QVNode::checkSet(value, 0u); }

// A wrong type ends in the assertion, not in a QVError, so the caller has to know the type
// beforehand.
QVError QVTree::QVNode::checkSet(int value, unsigned index) {
  checkInteger();
  return pQV->checkSet(value, index);
}

QVError QVTree::QVNode::checkSet(const std::string& value) { return QVNode::checkSet(value, 0u); }

QVError QVTree::QVNode::checkSet(const std::string& value, unsigned index) {
  checkStringOrBlob();
  return pQV->checkSet(value, index);
}

void QVTree::QVNode::subscribe(QVObserver& observer, bool block) {
  QVNode::subscribe(observer, 0u, block);
}

void QVTree::QVNode::subscribe(QVObserver& observer, unsigned index, bool block) {
  cqv << "QVTree::QVNode::subscribe(QVObserver&, block=" << (block ? 1 : 0) << ")" << std::endl;
  pQV->subscribe(observer, index, block);
}

void QVTree::QVNode::unsubscribe(QVObserver& observer) { QVNode::unsubscribe(observer, 0u); }

void QVTree::QVNode::unsubscribe(QVObserver& observer, unsigned index) {
  cqv << "QVTree::QVNode::unsubscribe()" << std::endl;
  pQV->unsubscribe(observer, index);
}
