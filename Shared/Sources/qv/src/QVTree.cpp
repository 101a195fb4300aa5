/*
 * Stores variables as nodes under numeric paths and routes each access to a node and a table row.
 * A path becomes slots, where slot 0 is the wildcard level 'i' and a numbered level sits one slot
 * higher. getIndexedQV resolves paths for the typed operations, add follows slots exactly, and
 * walk finds the parent and slot that remove needs. Adding and removing keep the node count and
 * the parents' child counts in step. The bus callbacks at the end act on the one global tree.
 */
#include "QVTree.h"

#include "FatalReport.h"
#include "INVTree.h"
#include "QVBytes.h"
#include "QVNull.h"
#include "QVObservable.h"
#include "QVPersist.h"
#include "QuilHandler.h"
#include "dbstrm.h"

QVTree theQVTree(QVPath(), true);

namespace {
constexpr unsigned kRootSlots = 12;
constexpr unsigned kDumpDepth = 20;

// The path level a child slot stands for.
unsigned char levelOfSlot(unsigned slot) {
  // Slot 0 is the wildcard and slot 3 stands for level 2.
  return slot == 0 ? PATH_LEVEL_WILDCARD : static_cast<unsigned char>(slot - 1);
}

std::string nameOf(const QVBase* variable) { return variable ? variable->name() : std::string(); }
}  // namespace

QVTree::QVTree(const QVPath& rootPath, bool observable)
    : pNVTree_(nullptr),
      rootPath_(rootPath),
      rootChildren_(kRootSlots, nullptr),
      nodeCount_(0),
      observable_(observable) {}

QVTree::~QVTree() {}

QVTree::QVNode* QVTree::rootChild(unsigned slot) const {
  return slot < rootChildren_.size() ? rootChildren_[slot] : nullptr;
}

QVBase& QVTree::getIndexedQV(const QVPath& qvPath, int& index, int& found) {
  ASSERT_MSG(qvPath.isValid(), "getIndexedQV: access at an invalidPath:" << qvPath);
  found = foundExactly;
  index = 0;
  unsigned char slots[PATH_MAX_LEVELS];
  const unsigned levels = qvPath.nodeIndices(slots);
  QVNode* node = levels > 0 ? rootChild(slots[0]) : nullptr;
  // Unsigned, so that no table layout can make the arithmetic undefined.
  unsigned long long row = 0;
  unsigned long long multiplier = 1;
  // An exact child wins at each level; only without one does the wildcard child in slot 0 stand
  // in, and the slot then selects a row. The root level has no such fallback.
  for (unsigned i = 1; node != nullptr && i < levels; ++i) {
    const unsigned slot = slots[i];
    QVNode* next = node->child(slot);
    if (next == nullptr) {
      next = node->child(0);
      if (next != nullptr && slot != 0) {
        const unsigned radix = next->dim();
        // Slots 1 to radix are the rows 0 to radix - 1, so a higher slot ends the search as not
        // found.
        if (radix < slot) {
          next = nullptr;
        } else {
          found = foundByRow;
          // Mixed-radix row number with the first table level varying fastest: with dims 3 and 4
          // and slots 3 and 2, row becomes 2 * 1, then 2 + 1 * 3 = 5.
          row += (slot - 1) * multiplier;
          multiplier *= radix;
        }
      }
    }
    node = next;
  }
  if (node == nullptr) {
    found = notFound;
    return nullQV();
  }
  // A path spelled with 'i' matches exactly and leaves row at 0.
  index = node->isIndexed() ? static_cast<int>(row) : 0;
  return *node;
}

QVBase& QVTree::getQVlocal(const QVPath& qvPath) {
  ASSERT_MSG(qvPath.str().length() > 0, "cannot look up empty path");
  ASSERT_MSG(qvPath.isValid(), "getQVlocal: access at an invalidPath:" << qvPath);
  int index = 0;
  int found = notFound;
  return getIndexedQV(qvPath, index, found);
}

QVBase& QVTree::getQV(const QVPath& qvPath) {
  ASSERT_MSG(qvPath.str().length() > 0, "cannot look up empty path");
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  // A path that names a table row is refused here, because the returned reference could not say
  // which row was meant.
  if (found != foundExactly) return nullQV();
  return qv;
}

bool QVTree::exists(const QVPath& qvPath) {
  int index = 0;
  int found = notFound;
  return getIndexedQV(qvPath, index, found).err() == 0;
}

QVBase* QVTree::add(const QVPath& qvPath, QVBase* variable, bool persist) {
  cqv << "QVTree::add(" << qvPath << ", " << static_cast<const void*>(variable) << ", "
      << nameOf(variable) << ")" << std::endl;
  ASSERT_MSG(qvPath.isValid(), "Adding at an invalidPath:" << qvPath);
  ASSERT_MSG(qvPath.str().length() > 0, "cannot enter empty path");

  QVBase* chain = variable;
  // Wrapped from the inside out: persistence sits next to the variable and the observable outside
  // it, so a call through the node meets the observable first.
  if (persist) chain = new QVPersist(qvPath, chain, pNVTree_);
  if (observable_) chain = new QVObservable(chain);
  QVNode* node = new QVNode(chain);

  unsigned char slots[PATH_MAX_LEVELS];
  const unsigned levels = qvPath.nodeIndices(slots);
  if (levels == 1) {
    const unsigned index = slots[0];
    if (index >= rootChildren_.size()) rootChildren_.resize(index + 1, nullptr);
    ASSERT_MSG_SHOWN(rootChildren_[index] == nullptr, "rootChildren_[index] == __null", "Can't add duplicate root child at index " << index);
    rootChildren_[index] = node;
    node->init(*node);
    ++nodeCount_;
    return node;
  }

  // Intermediate levels are followed exactly: a parent is never a row.
  QVNode* parent = rootChild(slots[0]);
  bool underWildcard = slots[0] == 0;
  // Stops one level short, at the parent of the last slot: for slots 2, 0, 3 it ends at child 0 of
  // root 2.
  for (unsigned i = 1; parent != nullptr && i + 1 < levels; ++i) {
    if (slots[i] == 0) underWildcard = true;
    parent = parent->child(slots[i]);
  }
  if (parent == nullptr) ASSERT_MSG(0, "qvPath " << qvPath << " doesn't have a parent");

  const unsigned last = slots[levels - 1];
  // Numbered children and a wildcard child exclude each other under one parent, since lookup
  // prefers the numbered child and would hide that row of the table. checkNoChildren keeps the
  // same rule from the other side.
  if (last != 0 && parent->child(0) != nullptr) {
    ASSERT_MSG(0, "qvPath " << qvPath << " can't be added because an indexed version 'X.k' exists");
  }
  // Below a wildcard level one node serves several rows, so it must be a directory or keep a value
  // per row.
  if (underWildcard && !node->isDir() && !node->isIndexed()) {
    ASSERT_MSG(0, "qvPath " << qvPath << " can't add non-indexed node in indexed table");
  }
  // init comes before linking: a column such as QVStringTblCol takes its number of rows from the
  // parent here.
  node->init(*parent);
  if (last == 0) checkNoChildren(parent, qvPath);
  addChild(parent, node, last);
  ++nodeCount_;
  return node;
}

void QVTree::checkNoChildren(QVNode* node, const QVPath& qvPath) {
  for (unsigned i = 0; i < node->children_.size(); ++i) {
    ASSERT_MSG_SHOWN(node->children_[i] == nullptr, "node->children_[i] == __null",
               "Can't add an indexed node if a non-indexed one exists at path " << qvPath);
  }
}

void QVTree::addChild(QVNode* parent, QVNode* child, unsigned index) {
  if (index >= parent->children_.size()) parent->children_.resize(index + 1, nullptr);
  ASSERT_MSG_SHOWN(parent->children_[index] == nullptr, "parent->children_[ index ] == __null", "Can't add duplicate child at index " << index);
  parent->children_[index] = child;
  ++parent->childCount_;
  adjustCounts(parent, child, 1);
}

// The parent's value per row is that row's number of children: a plain
// child counts in row 0, a column in every row of the parent.
void QVTree::adjustCounts(QVNode* parent, QVNode* child, int sign) {
  if (!child->isIndexed()) {
    parent->adjust(sign, 0u, false);
    return;
  }
  const int delta = sign * static_cast<int>(child->dim());
  const unsigned rows = parent->tblSize();
  // An indexed child with dim() 4 under a parent of 3 rows adds 4 to each of rows 0, 1 and 2, and
  // removal subtracts the same.
  for (unsigned row = 0; row < rows; ++row) parent->adjust(delta, row, false);
}

// Follows a path like getIndexedQV but keeps the parent and slot of the last step, which are
// needed to unlink the node. It computes no row and only records in rowResolved that a wildcard
// child stood in for a numbered level.
QVTree::Walk QVTree::walk(const QVPath& qvPath) const {
  Walk result;
  unsigned char slots[PATH_MAX_LEVELS];
  const unsigned levels = qvPath.nodeIndices(slots);
  if (levels == 0) return result;
  result.slot = slots[0];
  result.node = rootChild(slots[0]);
  for (unsigned i = 1; result.node != nullptr && i < levels; ++i) {
    QVNode* parent = result.node;
    unsigned slot = slots[i];
    QVNode* next = parent->child(slot);
    if (next == nullptr) {
      if (slot != 0 && parent->child(0) != nullptr) result.rowResolved = true;
      slot = 0;
      next = parent->child(0);
    }
    result.parent = parent;
    result.slot = slot;
    result.node = next;
  }
  return result;
}

void QVTree::remove(const QVPath& qvPath) {
  cqv << "QVTree::remove(" << qvPath << ")" << std::endl;
  ASSERT_MSG(qvPath.isValid(), "remove_: access at an invalidPath:" << qvPath);
  ASSERT_MSG(qvPath.str().length() > 0, "cannot look up empty path");
  const Walk found = walk(qvPath);
  QVNode* node = found.node;
  ASSERT_MSG(node, "qvPath " << qvPath << " not found in QVTree; cannot delete");
  // False when a concrete row stood in for an 'i' level on the way.
  const bool wildcardsUsed = !found.rowResolved;
  // The subtree goes first, so that no descendant is left without its parent; the node itself
  // follows, through its parent or directly from the root list.
  removeSubtree(node, wildcardsUsed);
  if (found.parent != nullptr) {
    removeChild(found.parent, found.slot, wildcardsUsed);
    return;
  }
  node->notifyRemove();
  rootChildren_[found.slot] = nullptr;
  delete node;
  --nodeCount_;
}

// Deepest first, siblings in slot order. Any child with children of its own
// (a directory, in every tree the program builds) takes its subtree along.
void QVTree::removeSubtree(QVNode* node, bool wildcardsUsed) {
  // removeChild nulls a slot without shrinking the list, so the slot numbers stay valid during the
  // loop.
  for (unsigned slot = 0; slot < node->children_.size(); ++slot) {
    QVNode* child = node->children_[slot];
    if (child == nullptr) continue;
    if (child->childCount_ > 0) removeSubtree(child, wildcardsUsed);
    removeChild(node, slot, wildcardsUsed);
  }
}

void QVTree::removeChild(QVNode* parent, unsigned slot, bool wildcardsUsed) {
  QVNode* child = parent->children_[slot];
  ASSERT_MSG(!child->isIndexed() || wildcardsUsed, "QV added w/ 'i' must be removed w/ 'i'");
  // notifyRemove runs while the node is still linked, and adjustCounts asks the child for its
  // dim(), so both must precede the delete.
  child->notifyRemove();
  adjustCounts(parent, child, -1);
  parent->children_[slot] = nullptr;
  --parent->childCount_;
  --nodeCount_;
  delete child;
}

std::ostream& QVTree::dump(std::ostream& os, const QVPath& qvPath, int depth) {
  if (depth == 0) depth = kDumpDepth;
  if (qvPath.depth() == 0) {
    os << "---- " << nodeCount_ << " Nodes in tree ----\n";
    for (unsigned slot = 0; slot < rootChildren_.size(); ++slot) {
      if (rootChildren_[slot] != nullptr) {
        // The root nodes use up one level of depth: depth 1 prints only them here, whereas a dump
        // from a path prints the node and its children.
        dumpNode(os, rootChildren_[slot], QVPath(levelOfSlot(slot)), depth - 1);
      }
    }
    os << "\n";
    return os;
  }
  const Walk found = walk(qvPath);
  if (found.node == nullptr) {
    os << qvPath << " not found\n";
    return os;
  }
  os << "Dumping tree from " << qvPath << "\n";
  dumpNode(os, found.node, qvPath, depth);
  return os;
}

void QVTree::dumpNode(std::ostream& os, QVNode* node, const QVPath& path, int depth) {
  if (depth < 0) return;
  --depth;
  os << path << "     " << static_cast<const QVBase&>(*node) << "\n";
  for (unsigned slot = 0; slot < node->children_.size(); ++slot) {
    QVNode* child = node->children_[slot];
    if (child != nullptr) dumpNode(os, child, QVPath(path, levelOfSlot(slot)), depth);
  }
}

// The typed operations from here on share one pattern: the lookup gives the variable and its row,
// and the call is handed on with that row. found is not tested, so for a missing path the call
// lands on nullQV() with index 0.
QVError QVTree::get(const QVPath& qvPath, int& value) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  return qv.get(value, static_cast<unsigned>(index));
}

QVError QVTree::get(const QVPath& qvPath, std::string& value) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  return qv.get(value, static_cast<unsigned>(index));
}

QVError QVTree::getUnmasked(const QVPath& qvPath, std::string& value) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  return qv.getUnmasked(value, static_cast<unsigned>(index));
}

std::string QVTree::shownValue(const QVPath& qvPath, const std::string& value) {
  // A trace asks; it must never stop the program over a path it was sent.
  if (!qvPath.isValid() || qvPath.depth() == 0 || !exists(qvPath)) return value;
  return getQVlocal(qvPath).shownValue(value);
}

unsigned QVTree::get(const QVPath& qvPath, char* p, unsigned n, unsigned offset) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  return qv.get(p, n, static_cast<unsigned>(index), offset);
}

int QVTree::set(const QVPath& qvPath, int value, bool check) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  return qv.set(value, static_cast<unsigned>(index), check);
}

int QVTree::set(const QVPath& qvPath, const std::string& value, bool check) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  return qv.set(value, static_cast<unsigned>(index), check);
}

int QVTree::set(const QVPath& qvPath, unsigned char* p, unsigned n, unsigned offset) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  return qv.set(p, n, static_cast<unsigned>(index), offset);
}

QVError QVTree::checkSet(const QVPath& qvPath, int value) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  return qv.checkSet(value, static_cast<unsigned>(index));
}

QVError QVTree::checkSet(const QVPath& qvPath, const std::string& value) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  return qv.checkSet(value, static_cast<unsigned>(index));
}

int QVTree::adjust(const QVPath& qvPath, int delta) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  return qv.adjust(delta, static_cast<unsigned>(index), true);
}

void QVTree::touch(const QVPath& qvPath) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  qv.touch(static_cast<unsigned>(index));
}

unsigned QVTree::size(const QVPath& qvPath) {
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  return qv.size(static_cast<unsigned>(index));
}

bool QVTree::isDir(const QVPath& qvPath) {
  int index = 0;
  int found = notFound;
  return getIndexedQV(qvPath, index, found).isDir();
}

void QVTree::subscribe(const QVPath& qvPath, QVObserver& observer, bool block) {
  cqv << "QVTree::subscribe(" << qvPath << ")" << std::endl;
  int index = 0;
  int result = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, result);
  // A match by row is accepted, but a missing path stops the program, unlike in unsubscribe, where
  // it falls through to nullQV().
  ASSERT_MSG(result != notFound, "Can't subscribe to non-existent node " << qvPath);
  qv.subscribe(observer, static_cast<unsigned>(index), block);
}

void QVTree::unsubscribe(const QVPath& qvPath, QVObserver& observer) {
  cqv << "QVTree::unsubscribe(" << qvPath << ")" << std::endl;
  int index = 0;
  int found = notFound;
  QVBase& qv = getIndexedQV(qvPath, index, found);
  qv.unsubscribe(observer, static_cast<unsigned>(index));
}

void QVTree::disableNV() {
  // The constructor leaves pNVTree_ null, so a store must be attached before this or flush is
  // called.
  ASSERT_VALID_PTR(pNVTree_);
  pNVTree_->disable();
}

void QVTree::flush() {
  ASSERT_VALID_PTR(pNVTree_);
  pNVTree_->flushIfEnabled();
}

namespace {
// The engine's PATH comes from a transaction record; a path the tree cannot
// hold names no variable.
bool busPath(const QuilHandler* cursor, QVPath& path) {
  ASSERT_VALID_PTR(cursor);
  return QVPath::fromRecord(cursor->path, cursor->path.NumLevels, path);
}
}  // namespace

int QVTree::onBusTimeout(QuilHandler* cursor) {
  QVPath path;
  if (!busPath(cursor, path)) return 1;
  // getQV takes exact matches only: a path that reaches a table row yields nullQV(), which the
  // err() test is there to filter out.
  QVBase& qv = theQVTree.getQV(path);
  if (qv.err() == 0) qv.notifyTimeout(-1);
  return 1;
}

int QVTree::onBusInvalidate(QuilHandler* cursor) {
  QVPath path;
  // An unusable path is answered with 1, the same as a handled one.
  if (!busPath(cursor, path)) return 1;
  QVBase& qv = theQVTree.getQV(path);
  if (qv.err() == 0) qv.invalidate();
  return 1;
}

std::string bytesToHexString(const unsigned char* bytes, unsigned count) {
  return qvbytes::hexText(bytes, count);
}
