// The variable tree. Every registered variable stands in the tree inside a
// node, the outermost decorator of its chain (node, observation, persistence,
// variable); the node also holds the node's children.
//
// Paths resolve table rows: where the tree has a wildcard level 'i', a path
// may name a concrete row; the first wildcard crossed is the least
// significant digit of the row, each wildcard node's dim its radix. Reads and
// writes by path never fail on a path that names nothing: the shared null
// variable answers and logs on standard error; exists() is the quiet test.
// Registering, removing or subscribing at an impossible path is a broken
// invariant and stops the program.
//
// A child slot holds level L at L + 1 and the wildcard level in slot 0; a
// node has either one wildcard child or concrete children. The parent of
// every node below the first level is an integer directory whose value per
// row is that row's number of children; the tree keeps those counts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "QVDecorator.h"

class INVTree;
class QVNull;
class QVObserver;

class QVTree {
 public:
  // The variable that answers for every path that names nothing; one
  // instance shared by all trees, never deleted by a node.
  static QVNull& nullQV();

  class QVNode : public QVDecorator {
   public:
    explicit QVNode(QVBase* wrapped);
    ~QVNode() override;

    // The child at a slot (level + 1, the 'i' level in slot 0); null when
    // the slot is empty or beyond the children.
    QVNode* child(unsigned slot) const;
    // The number of children present.
    int childCount() const { return childCount_; }

    using QVDecorator::checkSet;
    using QVDecorator::get;
    using QVDecorator::set;

    // Plain forms go to the node's own indexed form with row 0; typed forms
    // stop the program when the variable is of another type.
    QVError get(std::string& value) override;
    QVError get(std::string& value, unsigned index) override;
    QVError get(int& value) override;
    QVError get(int& value, unsigned index) override;
    unsigned get(char* p, unsigned n, unsigned offset) override;
    int set(int value, bool check) override;
    int set(int value, unsigned index, bool check) override;
    int set(const std::string& value, bool check) override;
    int set(const std::string& value, unsigned index, bool check) override;
    int adjust(int delta, bool check) override;
    int adjust(int delta, unsigned index, bool check) override;
    void touch() override;
    void touch(unsigned index) override;
    QVError checkSet(int value) override;
    QVError checkSet(int value, unsigned index) override;
    QVError checkSet(const std::string& value) override;
    QVError checkSet(const std::string& value, unsigned index) override;
    void subscribe(QVObserver& observer, bool block) override;
    void subscribe(QVObserver& observer, unsigned index, bool block) override;
    void unsubscribe(QVObserver& observer) override;
    void unsubscribe(QVObserver& observer, unsigned index) override;

   private:
    friend class QVTree;

    void checkInteger();
    void checkStringOrBlob();

    // Not owned: the tree removes children before their parent.
    std::vector<QVNode*> children_;
    int childCount_;
  };

  // How a lookup found its variable.
  enum Found {
    notFound = 0,     // the answer is the null variable
    foundByRow = 1,   // a concrete row stood in for at least one 'i' level
    foundExactly = 2  // the path as registered, literal 'i' levels included
  };

  QVTree(const QVPath& rootPath, bool observable);
  // Releases the root table only; nodes still present are not deleted.
  virtual ~QVTree();

  // Registers the variable, which the tree then owns, wrapped in
  // persistence (when asked), observation (observable trees) and a node;
  // returns the node's QVBase.
  virtual QVBase* add(const QVPath& path, QVBase* variable, bool persist);
  // Removes the node at the path and its subtree, deepest first; observers
  // hear notifyRemove before their variable is deleted.
  virtual void remove(const QVPath& path);

  // Attaches the store once, restores the saved values and has the program
  // install the tree's bus handlers (installQVTreeHandlers, the hook the
  // program installed).
  void init(INVTree* store);
  // Lets go of every variable and of the store, as at start-up. Neither is
  // deleted: whatever still holds or observes one stays valid.
  void forgetAll();
  // The store writes nothing more.
  void disableNV();
  // Writes the store now unless it is disabled.
  void flush();
  // A text dump from the path, depth levels deep (0 means 20).
  std::ostream& dump(std::ostream& os, const QVPath& path, int depth);

  QVBase& getIndexedQV(const QVPath& path, int& index, int& found);
  // What getIndexedQV resolves, rows included.
  QVBase& getQVlocal(const QVPath& path);
  // Only a variable registered at exactly this path; else the null variable.
  QVBase& getQV(const QVPath& path);
  bool exists(const QVPath& path);

  // By-path operations: the indexed form of the variable's operation at the
  // resolved row, with the variable's result.
  QVError get(const QVPath& path, int& value);
  QVError get(const QVPath& path, std::string& value);
  // The program's own read of a text: a secret comes back unmasked.
  QVError getUnmasked(const QVPath& path, std::string& value);
  // What a trace may show of a value written at the path: what a read would
  // show once it is stored (the mask for a secret), the value itself where
  // the path names no variable.
  std::string shownValue(const QVPath& path, const std::string& value);
  unsigned get(const QVPath& path, char* p, unsigned n, unsigned offset);
  int set(const QVPath& path, int value, bool check);
  int set(const QVPath& path, const std::string& value, bool check);
  int set(const QVPath& path, unsigned char* p, unsigned n, unsigned offset);
  // Callers test exists() first: the null variable has no checkSet.
  QVError checkSet(const QVPath& path, int value);
  QVError checkSet(const QVPath& path, const std::string& value);
  int adjust(const QVPath& path, int delta);
  void touch(const QVPath& path);
  unsigned size(const QVPath& path);
  bool isDir(const QVPath& path);
  void subscribe(const QVPath& path, QVObserver& observer, bool block);
  void unsubscribe(const QVPath& path, QVObserver& observer);

  int nodeCount() const { return nodeCount_; }

  // Bus callbacks, given the engine's cursor of the request concerned; they
  // act on theQVTree's variable registered at exactly the cursor's PATH.
  // A failed GET or an acknowledged SET: notifyTimeout(-1). Returns 1.
  static int onBusTimeout(QuilHandler* cursor);
  // A failed SET: invalidate(). Returns 1.
  static int onBusInvalidate(QuilHandler* cursor);

 protected:
  INVTree* pNVTree_;

 private:
  QVTree(const QVTree&) = delete;
  QVTree& operator=(const QVTree&) = delete;

  // Where removal and dump find a node: the exact child, else the 'i' child.
  struct Walk {
    QVNode* node = nullptr;
    QVNode* parent = nullptr;
    unsigned slot = 0;
    bool rowResolved = false;  // a concrete level went through an 'i' child
  };
  Walk walk(const QVPath& path) const;
  QVNode* rootChild(unsigned slot) const;
  void checkNoChildren(QVNode* node, const QVPath& qvPath);
  void addChild(QVNode* parent, QVNode* child, unsigned index);
  void adjustCounts(QVNode* parent, QVNode* child, int sign);
  void removeSubtree(QVNode* node, bool wildcardsUsed);
  void removeChild(QVNode* parent, unsigned slot, bool wildcardsUsed);
  void dumpNode(std::ostream& os, QVNode* node, const QVPath& path, int depth);

  QVPath rootPath_;
  std::vector<QVNode*> rootChildren_;
  int nodeCount_;
  bool observable_;
};

// The one tree of the program: empty and observable from static
// initialisation on.
extern QVTree theQVTree;

// A tree that creates the missing branches of a path when a variable is
// added, and removes the branches a removal leaves empty. It never persists.
class QVSparseTree : public QVTree {
 public:
  QVSparseTree();
  // Null when the path exists already: the caller keeps the variable.
  QVBase* add(const QVPath& path, QVBase* variable, bool persist) override;
  void remove(const QVPath& path) override;
};

// Two lower-case hexadecimal digits per byte, no separators.
std::string bytesToHexString(const unsigned char* bytes, unsigned count);

// What a program hands the tree at start-up.
struct QVTreeHooks {
  // Makes the program's bus engine route its object requests to the tree and
  // hands it the tree's bus callbacks; null: the program has no bus engine.
  void (*installHandlers)(QVTree& tree);
};
// Installs the program's hooks (copied), returning those installed before.
QVTreeHooks QVTree_InstallHooks(const QVTreeHooks& hooks);
// theQVTree back to start-up: it forgets its variables and its store. For a
// process that runs the program's parts more than once (a test binary); the
// hooks stay.
void QVTree_Reset();
// Runs the installed installHandlers hook, if any. QVTree::init calls it once.
void installQVTreeHandlers(QVTree& tree);
