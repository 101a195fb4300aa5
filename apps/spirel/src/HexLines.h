// Hex dumps of spirel's traffic: the bytes on lines of a fixed count, each
// line beginning with the same prefix and each byte printed with a printf
// format ("0x%02x " and the like).
#pragma once

#include <cstdint>
#include <ostream>

void writeHexLines(std::ostream& stream, const char* prefix, const uint8_t* data, int n,
                   int perLine, const char* byteFormat);
