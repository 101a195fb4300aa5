/*
 * Answers the read-only and attribute queries from one flag word fixed at construction.
 */
#include "QVLeaf.h"

QVLeaf::QVLeaf(const std::string& name, int flags) : QVBase(name), flags_(flags) {}

bool QVLeaf::isReadOnly() const { return (flags_ & ReadOnly) != 0; }

int QVLeaf::attributes() const { return flags_ & AttributeMask; }
