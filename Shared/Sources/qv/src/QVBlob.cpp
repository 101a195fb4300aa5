/*
 * Converts between a blob's byte limit and its base's character limit: 16 bytes allow 32
 * characters.
 */
#include "QVBlob.h"

QVBlob::QVBlob(const std::string& hexValue, const std::string& name, int flags, unsigned minLen,
               unsigned maxBytes)
    : QVHexBytes<QVString>(hexValue, name, flags, minLen, 2 * maxBytes) {}

unsigned QVBlob::maxSize() const { return maxLen_ / 2; }

QVType QVBlob::type() const { return QVTypeBlob; }
