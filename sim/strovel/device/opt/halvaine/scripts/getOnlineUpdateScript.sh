#!/bin/sh
# Stand-in for the online update starter: leaves a marker file in the device
# tree, so a test or a run sees that the update was started, and reports
# the update as under way for the progress script. The progress goes first:
# whoever sees the marker may read the progress at once.
root=${DEVICE_ROOT:-}
mkdir -p "$root/tmp"
echo "downloading 0%" > "$root/tmp/onlineUpdateProgress"
date +%s > "$root/tmp/onlineUpdateStarted"
