// Arbitrary debug-stream redirect specs. Each input line is one request:
//   *output   RedirectAllDebugStreams(output)
//   +name     RegisterDebugStream(name, the fuzzer's own output)
//   -name     UnregisterDebugStream(name)
//   >spec     OpenStreamOutput(spec), then a line written on the result
//   other     RedirectDebugStream(line)
// After each request a line is written on a few streams, so that every
// output they were sent to is used.
//
// "f" outputs create files. A file output is kept only when its name is one
// letter or digit, and that name is then taken inside a scratch folder of the
// run, so no spec reaches another file and the number of files stays small;
// any other file output is dropped. (The run does not change its working
// folder: libFuzzer reads its corpus and writes its findings there.)
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "dbstrm.h"

namespace {
std::ostringstream fuzzerOutput;
std::string scratchFolder;

bool isFileName(const std::string& name) {
  return name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]));
}

// The output part of a spec: after the first "=", or the whole text.
bool safeOutput(const std::string& output) {
  return output.empty() || output[0] != 'f' || isFileName(output.substr(1));
}

bool safeRequest(const std::string& line) {
  if (line.empty()) return true;
  switch (line[0]) {
    case '*':
    case '>':
      return safeOutput(line.substr(1));
    case '+':
      return true;
    case '-':
      // A file output that is unregistered would be opened anew by the next
      // spec that names it; the library never closes files, so the run
      // would pile them up.
      return !isFileName(line.substr(1));
    default: {
      std::string::size_type equals = line.find('=');
      return equals == std::string::npos || safeOutput(line.substr(equals + 1));
    }
  }
}

void writeLines() {
  for (std::ostream* stream : {static_cast<std::ostream*>(&chsm), static_cast<std::ostream*>(&cdebug),
                               static_cast<std::ostream*>(&cerror)}) {
    *stream << "line " << 42 << std::endl;
  }
}

void removeScratchFolder() {
  const std::string names = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (char name : names) unlink((scratchFolder + "/" + name).c_str());
  rmdir(scratchFolder.c_str());
}

// A kept file output "fX" becomes "f<scratch folder>/X".
std::string inScratchFolder(const std::string& output) {
  if (output.empty() || output[0] != 'f') return output;
  return "f" + scratchFolder + "/" + output.substr(1);
}

std::string inScratchFolderSpec(const std::string& spec) {
  std::string::size_type equals = spec.find('=');
  if (equals == std::string::npos) return spec;
  return spec.substr(0, equals + 1) + inScratchFolder(spec.substr(equals + 1));
}

void apply(const std::string& line) {
  if (!safeRequest(line)) return;
  if (line.empty()) {
    RedirectDebugStream(line);
    return;
  }
  const std::string rest = line.substr(1);
  switch (line[0]) {
    case '*':
      RedirectAllDebugStreams(inScratchFolder(rest));
      break;
    case '+':
      RegisterDebugStream(rest, &fuzzerOutput);
      break;
    case '-':
      UnregisterDebugStream(rest);
      break;
    case '>':
      *OpenStreamOutput(inScratchFolder(rest)) << "direct" << std::endl;
      break;
    default:
      RedirectDebugStream(inScratchFolderSpec(line));
      break;
  }
  writeLines();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/dbstrm_fuzz_XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  scratchFolder = folder;
  std::atexit(removeScratchFolder);
  // Spec errors and "s"/"e" outputs would flood the fuzzer's own report.
  std::cout.setstate(std::ios::failbit);
  std::cerr.setstate(std::ios::failbit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  while (std::getline(input, line)) apply(line);
  // Back to a known state for the next input: every stream discards, and
  // the fuzzer's output is emptied.
  RedirectAllDebugStreams("n");
  fuzzerOutput.str("");
  return 0;
}
