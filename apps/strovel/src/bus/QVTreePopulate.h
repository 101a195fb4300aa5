// Mirrors a static tree of engine objects into a variable tree: one
// QVDirectory per directory or array record, one wrapper per leaf record,
// each at the path the record has in the object tree below a start path.
#pragma once

#include "QVPath.h"
#include "QVTree.h"
#include "QuilObject.h"

// Adds the variables described by the children of root (a directory or
// array record) below path; the variable at path itself must exist. The walk
// is depth first, children in ascending id, so every directory exists before
// its children. A leaf is persistent when bit 7 of its flags is set. A record
// of a type that has no wrapper stops the program.
void populateQVTree(QVTree& tree, const QuilObject* root, QVPath path);
