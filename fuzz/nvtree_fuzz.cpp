// Arbitrary NV tree file contents through the store's restore path. Each
// input is read twice: as the whole file, and spliced into a valid file (the
// first two bytes pick the position), so that the fuzzer reaches the deeper
// parts of the archive without a corpus.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "NVTreeFfs.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVIntegerTblColumnT.h"
#include "QVString.h"
#include "QVStringTblCol.h"

namespace {
std::string scratchFile() {
  static std::string name;
  if (name.empty()) {
    char pattern[] = "/tmp/nvtree_fuzz_XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) abort();
    close(fd);
    name = pattern;
  }
  return name;
}

// A file with every kind of stored value, written by the store itself.
const std::string& validFile() {
  static std::string text;
  if (text.empty()) {
    const std::string name = scratchFile();
    NVTreeFfs store(name);
    QVInteger integer(-7, "i", 0, 4, -100, 100);
    QVString text1("two words", "s", 0, 0, 40);
    QVTblEntry rows(3, "rows");
    QVIntegerTblColumnT<int> column(4, "c", 0, 0, 100);
    column.init(rows);
    QVStringTblCol strings("x", "sc", 0, 0, 20);
    strings.init(rows);
    store.set(QVPath("6.1.2"), integer, 0);
    store.set(QVPath("11.10"), text1, 0);
    store.set(QVPath("5.255.2"), column, 1);
    store.set(QVPath("5.255.3"), strings, 2);
    store.set(QVPath("5.255.4"), column, 2);
    store.set(QVPath("5.255.5"), strings, 0);
    store.flush();
    std::ifstream in(name.c_str(), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(nvBackupFileName(name).c_str());
  }
  return text;
}

void restoreFrom(const std::string& content) {
  const std::string name = scratchFile();
  {
    std::ofstream out(name.c_str(), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  NVTreeFfs store(name);
  store.restore(name);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Rejected files are reported on standard error; keep the run quiet.
  std::cerr.setstate(std::ios::failbit);
  validFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  restoreFrom(input);
  if (size >= 2) {
    std::string spliced = validFile();
    const std::size_t at = ((std::size_t{data[0]} << 8) | data[1]) % spliced.size();
    spliced.replace(at, std::min(size - 2, spliced.size() - at), input.substr(2));
    restoreFrom(spliced);
  }
  return 0;
}
