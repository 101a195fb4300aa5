#include "DebugStreamOption.h"

#include <iostream>
#include <vector>

#include "dbstrm.h"

namespace {

// name=output with both parts present.
bool wellFormed(const std::string& spec) {
  const std::string::size_type equals = spec.find('=');
  return equals != std::string::npos && equals > 0 && equals + 1 < spec.size();
}

// One spec: true when a stream now writes to its output.
bool applySpec(const std::string& spec, const DebugStreamOptionForm& form) {
  if (!wellFormed(spec)) {
    RedirectDebugStream(spec);  // reports what is missing
    return false;
  }
  if (RedirectDebugStream(spec) == 0) {
    std::cerr << form.indent << "unknown stream " << spec << std::endl;
    return false;
  }
  if (form.echoApplied) std::cout << form.indent << "debugStream      = " << spec << std::endl;
  return true;
}

}  // namespace

int ApplyDebugStreamOption(const std::string& value, const DebugStreamOptionForm& form) {
  std::vector<std::string> specs;
  if (!form.nameList) {
    specs.push_back(value);
  } else if (!SplitDebugStreamSpecs(value, &specs)) {
    std::cerr << form.indent << "debugStream needs name[,name...]=output: " << value << std::endl;
    return 1;
  }
  int refused = 0;
  for (const std::string& spec : specs) {
    if (!applySpec(spec, form)) ++refused;
  }
  return refused;
}
