#!/usr/bin/env bash
# Names each test that CTest's last run in a build skipped, with the reason
# the test gave, one line each. CTest lists skipped tests by name only, and
# --output-on-failure shows no output of a skipped test. Prints nothing when
# none was skipped.
#
#   scripts/skipped-tests.sh [build folder]
set -euo pipefail
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
# Each test's part of the log starts with "N/M Test: NAME" and holds its
# output between "Output:" and "<end of output>"; a skipped one is said so
# after it. A gtest skip's reason is the text between "FILE:LINE: Skipped"
# and "[  SKIPPED ]"; a test skipped otherwise gives its last output line.
awk '
  function flush() {
    if (name != "" && skipped) {
      if (reason == "" && !said_skipped) reason = last
      if (reason == "") reason = "no reason given"
      printf "  %s: %s\n", name, reason
    }
    name = ""; skipped = 0; reason = ""; last = ""; output = 0; in_reason = 0; said_skipped = 0
  }
  /^[0-9]+\/[0-9]+ Test: / { flush(); name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
  /^Output:$/ { output = 1; next }
  /^<end of output>$/ { output = 0; next }
  output && /^\[  SKIPPED \] / { in_reason = 0; next }
  output && in_reason { reason = reason (reason == "" ? "" : "; ") $0; next }
  output && /: Skipped$/ { in_reason = 1; said_skipped = 1; next }
  output && NF > 0 && !/^-+$/ { last = $0; next }
  !output && /^Skip regular expression found in output|SKIP_RETURN_CODE/ { skipped = 1 }
  END { flush() }
' "$log" | {
  mapfile -t lines
  if [ ${#lines[@]} -gt 0 ]; then
    echo "Skipped, each with its reason:"
    printf '%s\n' "${lines[@]}"
  fi
}
