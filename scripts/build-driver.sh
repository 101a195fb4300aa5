#!/usr/bin/env bash
# Builds the kernel module drivers/addrel out of tree against the installed
# kernel headers (Debian's linux-headers-amd64) and checks the result: the
# build prints no warning, and modinfo shows the GPL licence and the name
# addrel. The build runs in a copy under build-driver/ so the source folder
# stays free of kbuild's outputs. KDIR=<kernel build folder> picks the headers.
set -euo pipefail
cd "$(dirname "$0")/.."

src=drivers/addrel
out=build-driver/addrel

fail() {
  echo "addrel: $*" >&2
  exit 1
}

# The running kernel's build folder if it has one, else the newest installed.
find_kernel_build() {
  local candidates=()
  if [ -n "${KDIR:-}" ]; then
    candidates=("$KDIR")
  else
    candidates=("/lib/modules/$(uname -r)/build")
    local d
    while IFS= read -r d; do candidates+=("$d"); done < <(
      ls -d /lib/modules/*/build /usr/src/linux-headers-*-amd64 2>/dev/null | sort -rV)
  fi
  local dir
  for dir in "${candidates[@]}"; do
    if [ -f "$dir/Makefile" ]; then
      echo "$dir"
      return 0
    fi
  done
  return 1
}

kdir=$(find_kernel_build) ||
  fail "no kernel headers found under /lib/modules/*/build or /usr/src/linux-headers-*-amd64 (install linux-headers-amd64)"

rm -rf "$out"
mkdir -p "$out"
cp "$src"/Makefile "$src"/*.c "$src"/*.h "$out"/
out_abs=$(cd "$out" && pwd)
log="$out_abs/build.log"

echo "addrel: building the kernel module against $kdir"
if ! make -C "$kdir" M="$out_abs" modules >"$log" 2>&1; then
  cat "$log" >&2
  fail "kernel module build failed"
fi
if grep -qi 'warning' "$log"; then
  cat "$log" >&2
  fail "kernel module build printed warnings"
fi

ko="$out_abs/addrel.ko"
[ -f "$ko" ] || fail "kernel module build made no addrel.ko"
license=$(modinfo -F license "$ko")
name=$(modinfo -F name "$ko")
[ "$license" = "GPL" ] || fail "modinfo shows licence '$license', expected GPL"
[ "$name" = "addrel" ] || fail "modinfo shows name '$name', expected addrel"

echo "addrel: built $out/addrel.ko (license $license, name $name, $(modinfo -F vermagic "$ko"))"
