// The variable tree. Every registered variable stands in the tree inside a
// node, the outermost decorator of its chain (node, observation, persistence,
// variable); the node also holds the node's children.
#pragma once

#include <vector>

#include "QVDecorator.h"

class QVNull;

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
};
