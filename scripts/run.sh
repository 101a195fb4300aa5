#!/usr/bin/env bash
# Starts the programs that exist on loopback with their stand-ins. Every line
# of output starts with the name of the program or stand-in that wrote it.
# However the run ends (the demonstration's end, Ctrl-C, SIGTERM, a closed
# output), the programs stop and the stand-ins remove their temporary trees.
set -euo pipefail
build=${1:-build}
[ -d "$build" ] || { echo "run.sh: no build folder $build (make run builds one)" >&2; exit 1; }
build=$(cd "$build" && pwd)
# The simulated module's menu; MODULE_MENU=file make run loads another (a
# relative name is taken from where the run starts).
module_menu=$(realpath -m -- "${MODULE_MENU:-$(dirname "$0")/../sim/module/menu.json}")
cd "$(dirname "$0")/.."

# The build writes the one list of programs (PROGRAMS in CMakeLists.txt).
program_list="$build/programs.txt"
if [ ! -f "$program_list" ]; then
  echo "run.sh: $program_list is missing: configure the build first (make run does)" >&2
  exit 1
fi
mapfile -t programs <"$program_list"
built() { [ -x "$build/apps/$1/$1" ]; }
echo "Built programs:"
for p in "${programs[@]}"; do
  if built "$p"; then echo "  $build/apps/$p/$p"; fi
done

# Prefixes each line of its input with a name.
named() { sed -u "s/^/$1: /"; }

# With strovel built, the whole system runs together on loopback.
if built strovel && built busmerl && built spirel && [ -x "$build/apps/authrel/authrel_sim" ]; then
  # It prints how to work it once strovel is ready.
  exec python3 sim/system/systemsim.py "$build" --menu "$module_menu"
fi

# Programs started in the background here end with the script; waiting for
# them lets the stand-ins remove their trees before make returns.
background=()
stop_background() {
  trap - EXIT INT TERM HUP
  if [ ${#background[@]} -gt 0 ]; then
    kill "${background[@]}" 2>/dev/null || true
    wait "${background[@]}" 2>/dev/null || true
  fi
}
trap stop_background EXIT
trap 'stop_background; exit 130' INT
trap 'stop_background; exit 143' TERM HUP

# authrel on a simulated coprocessor, serving 127.0.0.1:9690 in the background
# with its log on standard output (README: Running authrel).
if [ -x "$build/apps/authrel/authrel_sim" ]; then
  "$build/apps/authrel/authrel_sim" --debugStream cacp=s > >(named authrel) 2>&1 </dev/null &
  background+=($!)
fi
# spirel on a simulated streaming module (README: Running spirel), in the
# background; the module sends a status report every 5 s.
if built spirel; then
  python3 sim/spirel/spisim.py --names --notify 5 --menu "$module_menu" --run "$build/apps/spirel/spirel" -- \
    --debugStream capp=s --debugStream cspipwr=s </dev/null &
  background+=($!)
else
  # Without spirel the simulated streaming module serves the module port
  # 127.0.0.1:9680 itself (control port 9780; README: Simulated streaming module).
  python3 sim/modulesim.py --menu "$module_menu" > >(named modulesim) 2>&1 </dev/null &
  background+=($!)
fi
# busmerl on a stand-in bus (a pseudo-terminal) with a stand-in strovel on
# 127.0.0.1:9650, its frame trace on standard output (README: Running busmerl).
if built busmerl; then
  python3 sim/busmerl/quilsim.py "$build/apps/busmerl/busmerl" -- --debugStream cpkt=s
elif [ ${#background[@]} -gt 0 ]; then
  wait
else
  echo "No program is runnable on its own yet."
fi
