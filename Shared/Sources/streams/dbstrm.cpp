// The standard debug streams, the stream and output registries and the
// redirect specs name=output.
#include "dbstrm.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <iterator>
#include <map>
#include <vector>

#include "FatalReport.h"

REPORT_MODULE("Shared/Sources/streams/dbstrm.cpp");

// The line that the report of a stream without a debug-stream buffer has
// always named.
constexpr int kNotDebugStreamReportLine = 195;

// Code in other units writes on the standard streams from its own static
// constructors and destructors. Every static object of this unit is therefore
// built at the first user initialisation priority, before any ordinary static
// object of the program, and is destroyed after them. Within this unit they
// are built in the order written.
#define EARLY_STATIC __attribute__((init_priority(101)))

namespace {

struct StreamEntry {
  std::ostream* stream;
  std::string description;
};
using StreamRegistry = std::map<std::string, StreamEntry>;
using OutputRegistry = std::map<std::string, std::ostream*>;

// The registries and the files the library opens are built on first use and
// never destroyed, so registering or looking up stays safe during exit; the
// files stay open until the process ends.
StreamRegistry& streamRegistry() {
  static StreamRegistry* registry = new StreamRegistry;
  return *registry;
}

OutputRegistry& outputRegistry() {
  static OutputRegistry* registry = new OutputRegistry;
  return *registry;
}

// A file output: a file opened for writing, truncated. It stays open while the
// program runs, so it is opened close-on-exec (which std::ofstream cannot do):
// no command the program starts inherits it.
class FileOutput : public std::ostream {
 public:
  explicit FileOutput(int fd) : std::ostream(nullptr), buffer_(fd, std::ios::out) {
    rdbuf(&buffer_);
  }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;
};

std::vector<FileOutput*>& openedFiles() {
  static std::vector<FileOutput*>* files = new std::vector<FileOutput*>;
  return *files;
}

// True for an output that throws everything away.
bool discards(const std::ostream* output) {
  if (output == nullptr || output == &nullOstream() || output == &cnull) return true;
  return dynamic_cast<nullstreambuf*>(output->rdbuf()) != nullptr;
}

// A stream on a discarding output keeps its badbit, so insertions on it skip
// their formatting; any other output gets a clean state.
void matchStateToOutput(std::ostream& stream, const std::ostream* output) {
  if (discards(output)) {
    stream.setstate(std::ios::badbit);
  } else {
    stream.clear();
  }
}

void pointStreamAt(std::ostream& stream, prependstreambuf& buffer, std::ostream* output) {
  buffer.setTarget(output);
  matchStateToOutput(stream, output);
}

// The mode a file stream creates a file with; the umask applies.
constexpr mode_t kNewFileMode = 0666;

std::ostream* openFileOutput(const std::string& fileName) {
  // Every stream directed to the same file shares one output, so the file is
  // truncated once and their lines interleave whole.
  if (std::ostream* shared = FindOpenStream(fileName)) return shared;
  const int fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
  if (fd < 0) {
    std::cerr << "unable to open print file " << fileName << std::endl;
    return &cnull;
  }
  auto* file = new FileOutput(fd);
  openedFiles().push_back(file);
  RegisterDebugStream(fileName, file);
  return file;
}

std::ostream* findNamedOutput(const std::string& outputName) {
  if (std::ostream* output = FindOpenStream(outputName)) return output;
  std::cerr << "unable to open socket " << outputName << std::endl;
  return &cnull;
}

// Where each stream wrote before it was pointed at a named output, latest
// last, so that it goes back there when that output is unregistered (a text
// command client leaving). An output appears at most once in a history and
// leaves every history when it is unregistered, so none names a freed output.
using RedirectHistory = std::map<std::ostream*, std::vector<std::ostream*>>;

RedirectHistory& redirectHistory() {
  static RedirectHistory* history = new RedirectHistory;
  return *history;
}

void forgetOutput(std::vector<std::ostream*>& outputs, const std::ostream* output) {
  outputs.erase(std::remove(outputs.begin(), outputs.end(), output), outputs.end());
}

void noteRedirect(std::ostream& stream, std::ostream* from, const std::string& spec) {
  const bool toNamedOutput = !spec.empty() && spec[0] == 'S';
  if (!toNamedOutput) {
    // Sent somewhere for good: nothing to go back to.
    redirectHistory().erase(&stream);
    return;
  }
  std::vector<std::ostream*>& before = redirectHistory()[&stream];
  forgetOutput(before, from);
  before.push_back(from);
}

// Where a stream directed to a removed output goes: back where it was before.
std::ostream* outputBefore(std::ostream& stream) {
  RedirectHistory& history = redirectHistory();
  auto entry = history.find(&stream);
  if (entry == history.end() || entry->second.empty()) return &cnull;
  std::ostream* before = entry->second.back();
  entry->second.pop_back();
  if (entry->second.empty()) history.erase(entry);
  return before;
}

void reportSpecError(const char* text, const std::string& spec) {
  cerror << text << '"' << spec << '"' << std::endl;
}

}  // namespace

DebugStream::DebugStream(std::ostream* target, const std::string& name)
    : std::ostream(nullptr), buffer_(target, name) {
  rdbuf(&buffer_);
  matchStateToOutput(*this, target);
}

void DebugStream::setTarget(std::ostream* target) { pointStreamAt(*this, buffer_, target); }

std::ostream& nullOstream() {
  static nullstreambuf buffer;
  static std::ostream stream(&buffer);
  return stream;
}

// Standard streams in construction and registration order: name, initial
// output, description.
#define STANDARD_DEBUG_STREAMS(X)                                                   \
  X(cstatistics, &nullOstream(), "statistics")                                      \
  X(cprogress, &nullOstream(), "progress")                                          \
  X(cdebug, &nullOstream(), "debugging")                                            \
  X(cwarn, &std::cout, "warnings")                                                  \
  X(cerror, &std::cerr, "errors")                                                   \
  X(cfatal, &std::cerr, "fatal")                                                    \
  X(cver, &std::cerr, "version")                                                    \
  X(cuser, &nullOstream(), "user")                                                  \
  X(ctrace, &nullOstream(), "Trace (from windows)")                                 \
  X(cnetworking, &nullOstream(), "IPNetworking")                                    \
  X(cdns, &nullOstream(), "DNS")                                                    \
  X(cnbns, &nullOstream(), "NBNS")                                                  \
  X(cdvx6proxy, &nullOstream(), "DVX6Proxy")                                        \
  X(cuvarnelproxy, &nullOstream(), "uVarnelProxy")                                  \
  X(cproxy, &nullOstream(), "Proxy Framework")                                      \
  X(chsm, &nullOstream(), "Hierarchical state machine")                             \
  X(csatradioproxy, &nullOstream(), "SatRadioProxy")                                \
  X(csiriusproxy, &nullOstream(), "SiriusProxy")                                    \
  X(cxmproxy, &nullOstream(), "XMProxy")                                            \
  X(czone, &nullOstream(), "Multi-zone features")                                   \
  X(cpwrmgmt, &nullOstream(), "Power Management")                                   \
  X(calarm, &nullOstream(), "Alarm Clock")                                          \
  X(cjogproxy, &nullOstream(), "Jog Proxy")                                         \
  X(cmenucache, &nullOstream(), "TAV Menu Cache")                                   \
  X(csagmanager, &nullOstream(), "SAG Manager")                                     \
  X(csatradiosag, &nullOstream(), "Satellite Radio SAG")                            \
  X(ctunerproxy, &nullOstream(), "Tuner proxy")                                     \
  X(cdnd, &nullOstream(), "Do Not Disturb (source Locking)")                        \
  X(clink, &nullOstream(), "Do Not Disturb (source Locking)")                       \
  X(cfieldarray, &nullOstream(), "Field Array (automatic QV tree generation) code") \
  X(cparty, &nullOstream(), "Party Mode")                                           \
  X(cshared, &nullOstream(), "Shared Source Indicator")                             \
  X(csharedgui, &nullOstream(), "Shared Source Indicator (graphical)")              \
  X(csem4, &nullOstream(), "Proxy semaphores")                                      \
  X(cdovel, &nullOstream(), "Dovel W41 Proxy")                                      \
  X(cmstrmr, &nullOstream(), "Media Streamer")                                      \
  X(cqv, &nullOstream(), "QV Framework")                                            \
  X(cnvtree, &nullOstream(), "NVTree (persistence)")                                \
  X(cqvsocket, &nullOstream(), "Quil Variable socket interface")                    \
  X(cqio, &nullOstream(), "QIO Command Server")                                     \
  X(cquilvar, &nullOstream(), "Quil Variables")                                     \
  X(cstreamer, &nullOstream(), "Streamer Application")                              \
  X(cstrmbc, &nullOstream(), "Streamer BridgeCo")                                   \
  X(cstrmsim, &nullOstream(), "Streamer Simulation")                                \
  X(cbcio, &nullOstream(), "Streamer BridgeCo I/O")                                 \
  X(cbcrx, &nullOstream(), "Streamer Data Received from BC Module")                 \
  X(cbctx, &nullOstream(), "Streamer Data Sent to BC Module")                       \
  X(cspirel, &nullOstream(), "Streamer BridgeCo SPI Process")                       \
  X(cstrmproc, &nullOstream(), "Streamer Task Proc")                                \
  X(cstrmtask, &nullOstream(), "Streamer Task")                                     \
  X(cstrmhost, &nullOstream(), "Streamer Host Command")                             \
  X(cstrmctx, &nullOstream(), "Streamer Context")                                   \
  X(cnetcfg, &nullOstream(), "Streamer netcfg")                                     \
  X(csysproxy, &nullOstream(), "Streamer Sys Proxy")                                \
  X(cui, &nullOstream(), "UI")                                                      \
  X(cdisplaymsg, &nullOstream(), "Trace display message")                           \
  X(cmx, &nullOstream(), "Menu Extension")                                          \
  X(clang, &nullOstream(), "Language Translation")                                  \
  X(ctimer, &nullOstream(), "Timer")                                                \
  X(ctimerthread, &nullOstream(), "TimerThread")                                    \
  X(csetandgo, &nullOstream(), "SetAndGo")                                          \
  X(cpkt, &nullOstream(), "Quil Packet Data")                                       \
  X(cpktascii, &nullOstream(), "Quil Packet Data (ascii-tized")                     \
  X(cir, &nullOstream(), "IR/UEI")                                                  \
  X(chwsim, &nullOstream(), "Hardware Simulation")                                  \
  X(cmdns, &nullOstream(), "MDNS")                                                  \
  X(cmdnsmgr, &nullOstream(), "MDNS Manager")                                       \
  X(cipservices, &nullOstream(), "IP Services")

// Standard output and standard error must exist before the streams that
// write to them can be used.
static std::ios_base::Init standardStreamsInit EARLY_STATIC;

DebugStream cnull EARLY_STATIC{&nullOstream(), "cnull"};

#define DEFINE_DEBUG_STREAM(name, output, description) DebugStream name EARLY_STATIC{output, #name};
STANDARD_DEBUG_STREAMS(DEFINE_DEBUG_STREAM)
#undef DEFINE_DEBUG_STREAM

void RegisterStandardDebugStreams() {
#define REGISTER_DEBUG_STREAM(name, output, description) AddDebugStream(#name, &name, description);
  STANDARD_DEBUG_STREAMS(REGISTER_DEBUG_STREAM)
#undef REGISTER_DEBUG_STREAM
}

namespace {
struct StandardStreamsRegistration {
  StandardStreamsRegistration() { RegisterStandardDebugStreams(); }
};
StandardStreamsRegistration standardStreamsRegistration EARLY_STATIC;
}  // namespace

void AddDebugStream(const std::string& name, std::ostream* stream, const std::string& description) {
  streamRegistry()[name] = StreamEntry{stream, description};
}

std::ostream* FindDebugStream(const std::string& name) {
  const StreamRegistry& registry = streamRegistry();
  auto entry = registry.find(name);
  return entry == registry.end() ? nullptr : entry->second.stream;
}

void DebugPrintf(const char* name, const char* format, ...) {
  if (name == nullptr || format == nullptr) return;
  std::ostream* stream = FindDebugStream(name);
  // A stream that would drop the text anyway is spared the formatting.
  if (stream == nullptr || !stream->good()) return;
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  *stream << text;
}

void RegisterDebugStream(const std::string& name, std::ostream* stream) {
  cdebug << "RegisterDebugStream( " << name << ", " << static_cast<const void*>(stream) << " )"
         << std::endl;
  outputRegistry()[name] = stream;
}

void UnregisterDebugStream(const std::string& name) {
  cdebug << "UnregisterDebugStream( " << name << " )" << std::endl;
  OutputRegistry& outputs = outputRegistry();
  auto entry = outputs.find(name);
  if (entry == outputs.end()) return;
  std::ostream* output = entry->second;
  outputs.erase(entry);

  // The owner may free the output right after this; streams still directed
  // to it go back to where they wrote before (the null output when nothing
  // is known), unless it stays registered under another name.
  for (const auto& other : outputs) {
    if (other.second == output) return;
  }
  RedirectHistory& history = redirectHistory();
  for (auto entry = history.begin(); entry != history.end();) {
    forgetOutput(entry->second, output);
    entry = entry->second.empty() ? history.erase(entry) : std::next(entry);
  }
  for (auto& registered : streamRegistry()) {
    std::ostream* stream = registered.second.stream;
    auto* buffer = stream ? dynamic_cast<prependstreambuf*>(stream->rdbuf()) : nullptr;
    if (buffer != nullptr && buffer->target() == output)
      pointStreamAt(*stream, *buffer, outputBefore(*stream));
  }
}

std::ostream* FindOpenStream(const std::string& name) {
  cdebug << "_FindOpenStream( " << name << " )";
  const OutputRegistry& outputs = outputRegistry();
  auto entry = outputs.find(name);
  if (entry == outputs.end()) {
    cdebug << " = NULL" << std::endl;
    return nullptr;
  }
  // The cdebug line stays open: the next text on cdebug continues it.
  return entry->second;
}

std::ostream* OpenStreamOutput(const std::string& spec) {
  switch (spec.empty() ? '\0' : spec[0]) {
    case 'n':
      return &cnull;
    case 's':
      return &std::cout;
    case 'e':
      return &std::cerr;
    case 'f':
      return openFileOutput(spec.substr(1));
    case 'S':
      return findNamedOutput(spec.substr(1));
    default:
      cerror << "Stream Redirect Error: Unrecognized stream  " << '"' << spec.substr(0, 1) << '"'
             << std::endl;
      return &cnull;
  }
}

void SetStreamOutput(std::ostream* stream, const std::string& spec) {
  prependstreambuf* psb =
      stream != nullptr ? dynamic_cast<prependstreambuf*>(stream->rdbuf()) : nullptr;
  ASSERT_VALID_PTR_AT(kNotDebugStreamReportLine, psb);
  std::ostream* output = OpenStreamOutput(spec);
  if (output != psb->target()) noteRedirect(*stream, psb->target(), spec);
  pointStreamAt(*stream, *psb, output);
}

int RedirectDebugStream(const std::string& spec) {
  std::string::size_type equals = spec.find('=');
  if (equals == std::string::npos) {
    reportSpecError("Library Error: = missing from stream redirection ", spec);
    return 1;
  }
  std::string name = spec.substr(0, equals);
  std::string output = spec.substr(equals + 1);
  if (name.empty()) {
    reportSpecError("Library Error: = missing stream name in stream redirection command ", spec);
    return 1;
  }
  if (output.empty()) {
    reportSpecError("Library Error: = missing output name in stream redirection command ", spec);
    return 1;
  }
  std::ostream* stream = FindDebugStream(name);
  if (stream == nullptr) return 0;
  SetStreamOutput(stream, output);
  return 1;
}

int RedirectAllDebugStreams(const std::string& output) {
  if (output.empty()) {
    cerror << "Library Error: = missing output name" << std::endl;
    return 0;
  }
  // Each stream opens the spec anew: a file is opened by the first and
  // shared by the others.
  for (auto& registered : streamRegistry()) SetStreamOutput(registered.second.stream, output);
  return 0;
}

bool SplitDebugStreamSpecs(const std::string& value, std::vector<std::string>* specs) {
  const std::string::size_type equals = value.find('=');
  if (equals == std::string::npos) return false;
  const std::string output = value.substr(equals);
  const std::string names = value.substr(0, equals);
  for (std::string::size_type start = 0;;) {
    std::string::size_type comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    specs->push_back(names.substr(start, comma - start) + output);
    if (comma == names.size()) return true;
    start = comma + 1;
  }
}
