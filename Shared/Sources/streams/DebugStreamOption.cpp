/*
 * Splits an option value into redirect specs, or keeps it whole, and tries them in order. A spec
 * that names the program's group is expanded to one spec per member; either way applySpec hands
 * the result to the registry and writes the answer. A refusal is counted and does not stop the
 * specs after it.
 */
#include "DebugStreamOption.h"

#include <iostream>

#include "dbstrm.h"

namespace {

// Where the answers of one option go, in the program's form.
struct Answer {
  // These are references, so an Answer must not outlive the call that built it.
  const DebugStreamOptionForm& form;
  std::ostream& out;
  std::ostream& err;
};

// name=output with both parts present.
bool wellFormed(const std::string& spec) {
  const std::string::size_type equals = spec.find('=');
  return equals != std::string::npos && equals > 0 && equals + 1 < spec.size();
}

bool beginsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool namesGroup(const std::string& spec, const DebugStreamGroup* group) {
  if (group == nullptr) return false;
  for (const std::string& prefix : group->prefixes) {
    if (beginsWith(spec, prefix)) return true;
  }
  return false;
}

// One spec: true when a stream now writes to its output.
bool applySpec(const std::string& spec, const Answer& answer) {
  // This test has to come first: RedirectDebugStream returns 1 for a malformed spec too, and 0
  // only for an unknown name, so its result alone would count "cqv=" as applied.
  if (!wellFormed(spec)) {
    RedirectDebugStream(spec);  // reports what is missing
    return false;
  }
  if (RedirectDebugStream(spec) == 0) {
    answer.err << answer.form.indent << "unknown stream " << spec << std::endl;
    return false;
  }
  if (answer.form.echoApplied)
    answer.out << answer.form.indent << "debugStream      = " << spec << std::endl;
  return true;
}

// A group's spec stands for one spec per member, each with its output.
int applyGroup(const std::string& spec, const Answer& answer) {
  const std::string::size_type equals = spec.find('=');
  // The "=" stays in the output: "=n" turns member cqv into "cqv=n". Without one, each member gets
  // a bare "=" and is refused.
  const std::string output = equals == std::string::npos ? "=" : spec.substr(equals);
  int refused = 0;
  for (const std::string& member : answer.form.group->members) {
    if (!applySpec(member + output, answer)) ++refused;
  }
  return refused;
}

}  // namespace

int ApplyDebugStreamOption(const std::string& value, const DebugStreamOptionForm& form) {
  return ApplyDebugStreamOption(value, form, std::cout, std::cerr);
}

int ApplyDebugStreamOption(const std::string& value, const DebugStreamOptionForm& form,
                           std::ostream& out, std::ostream& err) {
  const Answer answer = {form, out, err};
  std::vector<std::string> specs;
  if (!form.nameList) {
    specs.push_back(value);
  } else if (!SplitDebugStreamSpecs(value, &specs)) {
    err << form.indent << "debugStream needs name[,name...]=output: " << value << std::endl;
    return 1;
  }
  int refused = 0;
  // A list such as "a,,b=n" yields "a=n", "=n" and "b=n"; the middle one is refused as malformed.
  for (const std::string& spec : specs) {
    if (namesGroup(spec, form.group))
      refused += applyGroup(spec, answer);
    else if (!applySpec(spec, answer))
      ++refused;
  }
  return refused;
}
