#!/usr/bin/env bash
# Checks that every C and C++ line changed since a base commit follows
# .clang-format; lines nobody changed are left as they are. Prints the
# needed changes and fails when there are any.
#
#   scripts/check-format.sh [base]    (default: the commit in .ci/format-base)
#
# To fix what it reports: git clang-format <base> (formats the changed lines
# in the working tree). The kernel module keeps the kernel's own style.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-$(sed -n 's/^\([0-9a-f]\{7,\}\).*/\1/p' .ci/format-base | head -1)}
if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
  echo "format check: the base commit '$base' is not in this clone" >&2
  echo "(a shallow clone: git fetch --unshallow, then run it again)" >&2
  exit 1
fi
# git clang-format prints a diff, or a line saying that nothing needs a
# change. Anything else (no clang-format, a file it cannot read) is a failed
# check, never a pass.
status=0
diff=$(git clang-format --diff --extensions c,h,cc,cpp,hpp "$base" -- \
  ':!drivers/addrel' ':!tests/drivers/addrel/kernel_standin.*' ':!tests/drivers/addrel/include') ||
  status=$?
if [ "$status" -le 1 ] && grep -q '^no modified files to format$\|did not modify any files' <<<"$diff"; then
  echo "format check: the lines changed since ${base:0:12} follow .clang-format"
  exit 0
fi
if [ "$status" -gt 1 ] || ! grep -q '^diff ' <<<"$diff"; then
  [ -z "$diff" ] || echo "$diff"
  echo "format check: git clang-format failed (exit status $status)" >&2
  exit 1
fi
echo "$diff"
echo "format check: the lines above, changed since ${base:0:12}, do not follow .clang-format;" >&2
echo "run: git clang-format ${base:0:12}" >&2
exit 1
