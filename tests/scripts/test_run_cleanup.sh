#!/usr/bin/env bash
# make run's script with its output piped, stopped as Ctrl-C stops it (SIGINT
# to the whole foreground group, the pipe's reader included): every program
# ends, no stand-in leaves its temporary tree behind, the console reports no
# end of a program it stopped, and the lines seen until then carry their
# writers' names.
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

# The programs take fixed ports; another run on this machine may hold them
# for a while.
ports_free() {
  python3 - <<'PY'
import socket, sys
for port in (9620, 9650, 9680, 9690):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        sys.exit(1)
    finally:
        s.close()
PY
}
# A group of its own, as a terminal's foreground job, with SIGINT handled as
# there (a background job of a script would start with SIGINT ignored).
start_run() {
  : >"$work/out"
  python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp("bash", ["bash", "-c", "\"$0\" \"$1\" 2>&1 | cat >\"$2\""] + sys.argv[1:])
' "$repo/scripts/run.sh" "$build" "$work/out" </dev/null &
  group=$!
}

# Fails, or returns 1 when the run ended because a port was taken.
wait_for() {  # pattern, seconds
  local deadline=$((SECONDS + $2))
  until grep -q -E "$1" "$work/out"; do
    [ $SECONDS -lt $deadline ] || fail "no line matching '$1' within $2 s"
    if ! kill -0 "$group" 2>/dev/null; then
      grep -q "Address already in use" "$work/out" && return 1
      fail "the run ended before '$1'"
    fi
    sleep 0.2
  done
}

for attempt in 1 2 3; do
  deadline=$((SECONDS + 60))
  until ports_free; do
    [ $SECONDS -lt $deadline ] || { echo "FAIL: ports 9620, 9650, 9680 or 9690 stay taken" >&2; exit 1; }
    sleep 1
  done
  start_run
  if wait_for '^(quilsim: .*busmerl connected|systemsim: running)' 60; then break; fi
  echo "attempt $attempt: a port was taken meanwhile; again"
  [ "$attempt" -lt 3 ] || fail "a port stayed taken"
  sleep 2
done
wait_for '^busmerl: ' 30
if [ -x "$build/apps/spirel/spirel" ]; then wait_for '^spisim: ready' 30; fi
[ -n "$(ls -A "$TMPDIR")" ] || fail "the stand-ins made no tree under TMPDIR"

kill -INT -- "-$group"
deadline=$((SECONDS + 30))
while kill -0 "$group" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the run did not end within 30 s of the interrupt"
  sleep 0.2
done
# The processes of the run's session (the group started it; the console runs
# the programs in groups of their own), from /proc (the fields after the
# command's closing parenthesis are state, parent, group and session).
members() {
  python3 - "$group" <<'PY'
import os, sys
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        with open("/proc/%s/stat" % pid) as f:
            fields = f.read().rpartition(")")[2].split()
        if fields[3] == sys.argv[1]:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                print(pid, f.read().replace(b"\0", b" ").decode(errors="replace"))
    except (OSError, IndexError):
        pass
PY
}
# The script's last members (a stand-in removing its tree) may end just after.
deadline=$((SECONDS + 15))
while [ -n "$(members)" ]; do
  [ $SECONDS -lt $deadline ] || fail "still running: $(members | tr '\n' ';')"
  sleep 0.2
done
left=$(ls -A "$TMPDIR")
[ -z "$left" ] || fail "temporary trees left behind: $left"
# The console stopped the programs itself: it reports none of their ends.
ended=$(grep -E '^systemsim: .* ended (by signal|with exit status)' "$work/out" || true)
[ -z "$ended" ] || fail "ends reported after the interrupt: $ended"
named='^(quilsim|busmerl|spisim|spirel|authrel|modulesim|systemsim|strovel|bus|qio|run): |^Built programs:$|^  /'
unnamed=$(grep -v -E "$named" "$work/out" | head -3 || true)
[ -z "$unnamed" ] || fail "lines without their writer's name: $unnamed"
echo PASS
