#include "HexLines.h"

#include <cstdio>
#include <string>

void writeHexLines(std::ostream& stream, const char* prefix, const uint8_t* data, int n,
                   int perLine, const char* byteFormat) {
  // A switched-off stream discards the lines; spare the formatting.
  if (!stream.good() || n <= 0) return;
  std::string line;
  for (int i = 0; i < n; ++i) {
    if (i % perLine == 0) line = prefix;
    char text[16];
    snprintf(text, sizeof text, byteFormat, data[i]);
    line += text;
    if (i % perLine == perLine - 1 || i == n - 1) stream << line << std::endl;
  }
}
