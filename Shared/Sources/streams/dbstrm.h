// Named debug streams: each prefixes every line with its name and the local
// time of day and sends it to its current output (nothing, standard output,
// standard error, a file or a registered socket output).
//
// The library's streams and registries are built before any ordinary static
// object of the program, so code may write on them from its own static
// constructors and destructors.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

// Discards everything written to it.
class nullstreambuf : public std::streambuf {
 protected:
  int_type overflow(int_type c) override;
  int_type underflow() override;
};

// Collects a line and writes it, prefixed, to its target on each newline.
class prependstreambuf : public std::streambuf {
 public:
  prependstreambuf(std::ostream* target, const std::string& name);
  void setTarget(std::ostream* target);
  std::ostream* target() const { return target_; }
  const std::string& name() const { return name_; }

 protected:
  int_type overflow(int_type c) override;
  int_type underflow() override;

 private:
  void emitLine();

  std::string line_;
  std::ostream* target_;
  std::string name_;
  bool emitting_ = false;  // set while a line goes to the target
};

// A process-wide debug stream over its own prependstreambuf.
//
// While its target discards everything (the null output), the stream keeps
// its badbit set so that insertions skip their formatting; redirecting it to
// a real output clears the state again.
class DebugStream : public std::ostream {
 public:
  DebugStream(std::ostream* target, const std::string& name);
  prependstreambuf* prepend() { return &buffer_; }
  void setTarget(std::ostream* target);

 private:
  prependstreambuf buffer_;
};

// Whether text written on the stream goes anywhere: false while it discards
// everything (its state then holds badbit, see DebugStream), or while any
// other state would make an insertion write nothing.
inline bool DebugStreamOn(const std::ostream& stream) { return stream.good(); }

// Swallows the stream an insertion chain returns, so that DEBUG_TO is an
// expression of type void whichever way its condition goes.
struct DebugInsertions {
  void operator&(std::ostream&) const {}
};

// Writes on a debug stream only while it is on:
//
//   DEBUG_TO(cqvsocket) << "received line " << shownLine(line) << std::endl;
//
// While the stream is off, nothing after DEBUG_TO runs: no operand is
// evaluated (shownLine above is not called), no insertion or flush is made.
// While it is on, the chain runs as written, so the text is the same byte for
// byte. One expression, safe wherever a statement or an expression may stand.
#define DEBUG_TO(stream) !DebugStreamOn(stream) ? (void)0 : DebugInsertions() & (stream)

// The library's own null ostream, and the null output "cnull".
std::ostream& nullOstream();
extern DebugStream cnull;

// The 68 standard streams.
extern DebugStream cstatistics, cprogress, cdebug, cwarn, cerror, cfatal, cver, cuser, ctrace,
    cnetworking, cdns, cnbns, cdvx6proxy, cuvarnelproxy, cproxy, chsm, csatradioproxy,
    csiriusproxy, cxmproxy, czone, cpwrmgmt, calarm, cjogproxy, cmenucache, csagmanager,
    csatradiosag, ctunerproxy, cdnd, clink, cfieldarray, cparty, cshared, csharedgui, csem4,
    cdovel, cmstrmr, cqv, cnvtree, cqvsocket, cqio, cquilvar, cstreamer, cstrmbc, cstrmsim,
    cbcio, cbcrx, cbctx, cspirel, cstrmproc, cstrmtask, cstrmhost, cstrmctx, cnetcfg, csysproxy,
    cui, cdisplaymsg, cmx, clang, ctimer, ctimerthread, csetandgo, cpkt, cpktascii, cir, chwsim,
    cmdns, cmdnsmgr, cipservices;

// Stream registry (name -> stream, description).
void AddDebugStream(const std::string& name, std::ostream* stream, const std::string& description);
void RegisterStandardDebugStreams();
std::ostream* FindDebugStream(const std::string& name);
void DebugPrintf(const char* name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Output registry (name -> output stream).
void RegisterDebugStream(const std::string& name, std::ostream* stream);
// Also moves every registered stream still directed to the removed output
// back to where it wrote before a redirect to a named output sent it there
// (the null output when that is not known), so none writes to it after its
// owner has freed it.
void UnregisterDebugStream(const std::string& name);
std::ostream* FindOpenStream(const std::string& name);

// Redirects.
std::ostream* OpenStreamOutput(const std::string& spec);
void SetStreamOutput(std::ostream* stream, const std::string& spec);
int RedirectDebugStream(const std::string& spec);
// A program option "name[,name...]=output" as one spec "name=output" per
// name, in order; false, and no spec, when the value has no "=".
bool SplitDebugStreamSpecs(const std::string& value, std::vector<std::string>* specs);
int RedirectAllDebugStreams(const std::string& output);
