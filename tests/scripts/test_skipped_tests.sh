#!/usr/bin/env bash
# The list of skipped tests after make check (scripts/skipped-tests.sh),
# against a real CTest run of a small project whose tests print as gtest
# does: a test skipped with a reason of two lines and one without any are
# named, each on one line, with what they gave; a test that passes, one that
# fails and one whose output only mentions a skip are not; a run that
# skipped none prints nothing.
set -euo pipefail
lister=$(cd "$(dirname "$0")/../.." && pwd)/scripts/skipped-tests.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A test NAME that prints gtest's output of a test with the given body
# lines (each an echo), then its summary line, and ends with the status.
gtest_like() {
  local name=$1 status=$2 summary=$3 body
  shift 3
  body=$(printf 'echo "%s";' "[ RUN      ] Suite.$name" "$@" "$summary")
  printf 'add_test(NAME Suite.%s COMMAND sh -c [==[%s exit %d]==])\n' "$name" "$body" "$status"
}

mkdir -p "$work/project"
{
  echo 'cmake_minimum_required(VERSION 3.16)'
  echo 'project(skips NONE)'
  echo 'enable_testing()'
  gtest_like NoNodes 0 "[  SKIPPED ] Suite.NoNodes (0 ms)" "NVTest.cpp:1106: Skipped" \
    "this process may not make device nodes" "(mknod: Operation not permitted)"
  gtest_like Silent 0 "[  SKIPPED ] Suite.Silent (0 ms)" "NVTest.cpp:1200: Skipped"
  gtest_like Passes 0 "[       OK ] Suite.Passes (0 ms)" "nothing Skipped here"
  gtest_like Fails 1 "[  FAILED  ] Suite.Fails (0 ms)" "NVTest.cpp:9: Failure"
  echo 'set_tests_properties(Suite.NoNodes Suite.Silent Suite.Passes Suite.Fails PROPERTIES'
  echo '                     SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")'
} >"$work/project/CMakeLists.txt"
cmake -S "$work/project" -B "$work/build" >/dev/null
# Suite.Fails fails the run.
if (cd "$work/build" && ctest >/dev/null 2>&1); then fail "the small project's run passed"; fi

"$lister" "$work/build" >"$work/out"
cat "$work/out"
cat >"$work/expected" <<'EXPECTED'
Skipped, each with its reason:
  Suite.NoNodes: this process may not make device nodes; (mknod: Operation not permitted)
  Suite.Silent: no reason given
EXPECTED
diff "$work/expected" "$work/out" || fail "not the skips with their reasons"

(cd "$work/build" && ctest -R Passes >/dev/null) || fail "Suite.Passes did not pass"
"$lister" "$work/build" >"$work/out"
[ ! -s "$work/out" ] || fail "a run without skips lists: $(cat "$work/out")"
"$lister" "$work/nowhere" >"$work/out"
[ ! -s "$work/out" ] || fail "a build without a test log lists: $(cat "$work/out")"
echo "PASS"
