#!/usr/bin/env bash
# make run's script with its output piped, stopped as Ctrl-C stops it (SIGINT
# to the whole foreground group, the pipe's reader included): every program
# ends, no stand-in leaves its temporary tree behind, and the lines seen until
# then carry their writers' names.
#
#   tests/scripts/test_run_cleanup.sh <build folder>
set -euo pipefail
build=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
group=
finish() {
  if [ -n "$group" ]; then kill -KILL -- "-$group" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- output seen:" >&2
  cat "$work/out" >&2 || true
  exit 1
}
# The stand-ins make their trees under TMPDIR: a private one shows what is left.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
: >"$work/out"

# A group of its own, as a terminal's foreground job, with SIGINT handled as
# there (a background job of a script would start with SIGINT ignored).
python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp("bash", ["bash", "-c", "\"$0\" \"$1\" 2>&1 | cat >\"$2\""] + sys.argv[1:])
' "$repo/scripts/run.sh" "$build" "$work/out" </dev/null &
group=$!

wait_for() {  # pattern, seconds
  local deadline=$((SECONDS + $2))
  until grep -q "$1" "$work/out"; do
    [ $SECONDS -lt $deadline ] || fail "no line matching '$1' within $2 s"
    kill -0 "$group" 2>/dev/null || fail "the run ended before '$1'"
    sleep 0.2
  done
}
wait_for '^quilsim: .*busmerl connected' 60
wait_for '^busmerl: ' 30
if [ -x "$build/apps/spirel/spirel" ]; then wait_for '^spisim: ready' 30; fi
[ -n "$(ls -A "$TMPDIR")" ] || fail "the stand-ins made no tree under TMPDIR"

kill -INT -- "-$group"
deadline=$((SECONDS + 30))
while kill -0 "$group" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the run did not end within 30 s of the interrupt"
  sleep 0.2
done
# The processes of the group, from /proc (the fields after the command's
# closing parenthesis are state, parent and group).
members() {
  local stat fields
  for stat in /proc/[0-9]*/stat; do
    fields=$(cat "$stat" 2>/dev/null) || continue
    fields=${fields##*) }
    set -- $fields
    if [ "$3" = "$group" ]; then
      stat=${stat#/proc/}
      echo "${stat%/stat} $(tr '\0' ' ' <"/proc/${stat%/stat}/cmdline" 2>/dev/null)"
    fi
  done
}
# The script's last members (a stand-in removing its tree) may end just after.
deadline=$((SECONDS + 15))
while [ -n "$(members)" ]; do
  [ $SECONDS -lt $deadline ] || fail "still running: $(members | tr '\n' ';')"
  sleep 0.2
done
left=$(ls -A "$TMPDIR")
[ -z "$left" ] || fail "temporary trees left behind: $left"
if grep -v -E '^(quilsim|busmerl|spisim|spirel|module [0-9]+|authrel|modulesim): |^Built programs:|^  /' \
    "$work/out" | grep -q .; then
  fail "lines without their writer's name: $(grep -v -E '^[a-z0-9 ]+: |^Built|^  /' "$work/out" | head -3)"
fi
echo PASS
