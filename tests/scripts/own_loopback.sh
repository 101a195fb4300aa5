#!/usr/bin/env bash
# Runs a command in a network namespace of its own, whose loopback only it
# uses: programs on the system's fixed ports then meet no other test's.
# Needs the right to make one (root); fails at once without it.
set -euo pipefail
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' own_loopback "$@"
