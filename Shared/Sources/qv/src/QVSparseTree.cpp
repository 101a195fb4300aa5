/*
 * Builds a tree that makes its own directories: add creates the branches a path lacks, and remove
 * takes away those it leaves empty. Both rely on QVTree for the actual linking and unlinking.
 */
#include "FatalReport.h"
#include "QVBranch.h"
#include "QVTree.h"
#include "dbstrm.h"

QVSparseTree::QVSparseTree() : QVTree(QVPath(), true) {}

// Missing branches along the path are created as directories of one row.
QVBase* QVSparseTree::add(const QVPath& qvPath, QVBase* variable, bool) {
  cqv << "QVTree::add(" << qvPath << ")" << std::endl;
  ASSERT_MSG(qvPath.isValid(), "add: access at an invalidPath: " << qvPath);
  ASSERT_MSG((qvPath.pathIndexed() == false), "add: may not add an indexed path " << qvPath);
  ASSERT_MSG(qvPath.depth() > 0, "add: cannot look up empty path");
  PATH levels;
  qvPath.getPath(levels);
  QVPath prefix;
  for (unsigned i = 0; i < levels.NumLevels; ++i) {
    // For 1.2.3 in a tree that holds only 1, the first pass skips 1, the second adds a branch at
    // 1.2 and the third puts variable at 1.2.3.
    prefix.pushLevel(levels.levels[i]);
    if (exists(prefix)) continue;
    if (i + 1 == levels.NumLevels) return QVTree::add(qvPath, variable, false);
    QVTree::add(prefix, new QVBranch(prefix.str(), 1), false);
  }
  // The full path was already there, so variable has not been stored.
  return nullptr;
}

// Branches left without children go too, nearest first.
void QVSparseTree::remove(const QVPath& qvPath) {
  cqv << "QVTree::remove(" << qvPath << ")" << std::endl;
  ASSERT_MSG(qvPath.isValid(), "remove: access at an invalidPath:" << qvPath);
  ASSERT_MSG(qvPath.pathIndexed() == false, "remove: may not remove an indexed path " << qvPath);
  ASSERT_MSG(qvPath.depth() > 0, "remove: cannot look up empty path");
  {
    QVBase& qv = getQV(qvPath);
    ASSERT_MSG(qv.err() == 0, "removeAtPath: invalid qv node");
    ASSERT_MSG(qv.isDir() == false, "removeAtPath: path must be a leaf node");
  }
  QVTree::remove(qvPath);
  QVPath ancestor(qvPath);
  while ((--ancestor).depth() > 0) {
    QVBase& qv = getQV(ancestor);
    ASSERT_MSG(qv.err() == 0, "removeAtPath: invalid qv node");
    ASSERT(qv.isDir());
    int children = 0;
    // A directory's value is its child count, which QVTree lowered when it unlinked the child.
    qv.get(children);
    if (children > 0) break;
    QVTree::remove(ancestor);
  }
}
