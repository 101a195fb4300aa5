/*
 * Walks a static tree of engine objects depth first and adds a variable to the tree for each child
 * record it finds. The record's type decides the variable: directories and arrays get a
 * QVDirectory and are descended into, other records get the wrapper class newWrapper picks. A
 * child's path is its parent's path with the child's id appended, so the position in the object
 * tree alone fixes where a variable lands.
 */
#include "QVTreePopulate.h"

#include "FatalReport.h"
#include "QVBranch.h"
#include "QVWrapper.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/QVTreePopulate.cpp");

// The line that the report of a record without a wrapper has always named.
constexpr int kUnknownRecordReportLine = 132;

namespace {

constexpr uint8_t kPersistent = 0x80;

bool isDirectory(const QuilObject* object) {
  return object->type == QUILTYPE_Directory || object->type == QUILTYPE_Array;
}

// The wrapper of a leaf record; null for a type without one.
QVBase* newWrapper(const QuilObject* object, const QVPath& path) {
  switch (object->type) {
    case QUILTYPE_StringObj:
      return new QVStringObj(object, path);
    case QUILTYPE_SetFunct:
      return new QVSetFunct(object, path);
    case QUILTYPE_SetFunctObj:
      return new QVSetFunctObj(object, path);
    case QUILTYPE_SetFunctVariableSize:
      return new QVSetFunctVariableSize(object, path);
    case QUILTYPE_Const8:
      return new QVConst8(object, path);
    case QUILTYPE_UInt8Param:
      return new QVUInt8Param(object, path);
    case QUILTYPE_UInt8ParamTblRowCached:
      return new QVUInt8ParamTableRow(object, path);
    case QUILTYPE_UInt16Param:
      return new QVUInt16Param(object, path);
    case QUILTYPE_UInt16ParamTableRow:
      return new QVUInt16ParamTableRow(object, path);
    case QUILTYPE_UInt32Param:
      return new QVUInt32Param(object, path);
    default:
      return nullptr;
  }
}

void walk(QVTree& tree, const QuilDirectory* directory, const QVPath& path) {
  if (directory->children == nullptr) return;
  // highestId is inclusive. An array with highestId 3 yields four variables, with paths ending in
  // 0 to 3, all built from children[0].
  for (unsigned id = 0; id <= directory->highestId; ++id) {
    // An array's one child stands for every row.
    const QuilObject* child =
        directory->children[directory->type == QUILTYPE_Directory ? id : 0];
    // Ids may have gaps, marked by null or by the shared null object; such a path gets no
    // variable.
    if (child == nullptr || child == &QUILOBJ_NullObject) continue;
    QVPath childPath(path, static_cast<unsigned char>(id));
    if (isDirectory(child)) {
      cqv << childPath << std::endl;
      tree.add(childPath, new QVDirectory(child, childPath), false);
      // The cast relies on isDirectory: array records are read through QuilDirectory as well.
      walk(tree, static_cast<const QuilDirectory*>(child), childPath);
      continue;
    }
    QVBase* wrapper = newWrapper(child, childPath);
    if (wrapper == nullptr) {
      cqv << childPath << "Object ID = " << static_cast<const void*>(child) << ">> UNKNOWN <<"
          << std::endl;
      ASSERT_AT(kUnknownRecordReportLine, 0);
    }
    tree.add(childPath, wrapper, (child->flags & kPersistent) != 0);
  }
}

}  // namespace

void populateQVTree(QVTree& tree, const QuilObject* root, QVPath path) {
  ASSERT_VALID_PTR(root);
  ASSERT(isDirectory(root));
  walk(tree, static_cast<const QuilDirectory*>(root), path);
}
