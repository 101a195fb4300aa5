#!/usr/bin/env bash
# Starts the programs that exist on loopback with their stand-ins.
set -euo pipefail
build=${1:-build}
echo "Built programs:"
for p in strovel busmerl spirel authrel padvane modvane; do
  [ -x "$build/apps/$p/$p" ] && echo "  $build/apps/$p/$p"
done
# Programs started in the background here end with the script.
background=()
trap 'kill "${background[@]}" 2>/dev/null || true' EXIT
# authrel on a simulated coprocessor, serving 127.0.0.1:9690 in the background
# with its log on standard output (README: Running authrel).
if [ -x "$build/apps/authrel/authrel_sim" ]; then
  "$build/apps/authrel/authrel_sim" --debugStream cacp=s &
  background+=($!)
fi
# spirel on a simulated streaming module (README: Running spirel), in the
# background; the module sends a status report every 5 s.
if [ -x "$build/apps/spirel/spirel" ]; then
  python3 sim/spirel/spisim.py --notify 5 --run "$build/apps/spirel/spirel" -- \
    --debugStream capp=s --debugStream cspipwr=s </dev/null &
  background+=($!)
else
  # Without spirel the simulated streaming module serves the module port
  # 127.0.0.1:9680 itself (control port 9780; README: Simulated streaming module).
  python3 sim/modulesim.py </dev/null &
  background+=($!)
fi
# busmerl on a stand-in bus (a pseudo-terminal) with a stand-in strovel on
# 127.0.0.1:9650, its frame trace on standard output (README: Running busmerl).
if [ -x "$build/apps/busmerl/busmerl" ]; then
  python3 sim/busmerl/quilsim.py "$build/apps/busmerl/busmerl" -- --debugStream cpkt=s
elif [ ${#background[@]} -gt 0 ]; then
  wait
else
  echo "No program is runnable on its own yet."
fi
