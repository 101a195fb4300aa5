#!/usr/bin/env bash
# Starts the programs that exist on loopback with their stand-ins.
set -euo pipefail
build=${1:-build}
echo "Built programs:"
ls "$build"/apps/*/ 2>/dev/null | grep -v ':' || true
for p in strovel busmerl spirel authrel padvane modvane; do
  [ -x "$build/apps/$p/$p" ] && echo "  $build/apps/$p/$p"
done
echo "No program is runnable on its own yet."
