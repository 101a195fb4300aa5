#!/bin/sh
# Stand-in for the online update progress report: prints the progress line
# the starter left in the device tree, or "idle" when no update was started.
root=${DEVICE_ROOT:-}
if [ -f "$root/tmp/onlineUpdateProgress" ]; then
  printf '%s' "$(cat "$root/tmp/onlineUpdateProgress")"
else
  printf 'idle'
fi
