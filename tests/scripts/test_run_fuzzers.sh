#!/usr/bin/env bash
# The fuzz runner against stand-in targets: a finding prints the target's
# whole report, its input is saved in the build folder (not the working
# folder), the other targets still run, and the run fails naming the finding.
set -euo pipefail
runner=$(cd "$(dirname "$0")/../.." && pwd)/scripts/run-fuzzers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A stand-in target: records that it ran, then passes or reports a crash
# with a long stack and saves its input where libFuzzer would.
make_target() {
  local path=$1 outcome=$2
  cat >"$path" <<TARGET
#!/usr/bin/env bash
prefix=./
for arg; do case \$arg in -artifact_prefix=*) prefix=\${arg#*=};; esac; done
touch "$work/ran-\$(basename "\$0")"
if [ "$outcome" = crash ]; then
  echo "==1==ERROR: AddressSanitizer: FPE on unknown address"
  for i in 0 1 2 3 4 5 6 7; do echo "    #\$i 0x1 in frame_\$i source.cpp:\$i"; done
  echo "SUMMARY: AddressSanitizer: FPE source.cpp:0 in frame_0"
  echo crash >"\${prefix}crash-1234"
  echo "artifact_prefix='\$prefix'; Test unit written to \${prefix}crash-1234"
  exit 1
fi
echo "Done 42 runs in 1 second(s)"
TARGET
  chmod +x "$path"
}

mkdir -p "$work/build/fuzz/corpus-alpha_fuzz" "$work/cwd"
make_target "$work/build/fuzz/alpha_fuzz" pass
make_target "$work/build/fuzz/bravo_fuzz" crash
make_target "$work/build/fuzz/charlie_fuzz" pass
make_target "$work/build/fuzz/delta_fuzz" crash

status=0
(cd "$work/cwd" && "$runner" "$work/build" 1 2) >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" -ne 0 ] || fail "a run with findings passed"
for t in alpha bravo charlie delta; do
  [ -e "$work/ran-${t}_fuzz" ] || fail "$t did not run after a finding"
done
grep -q "frame_0 source.cpp:0" "$work/out" || fail "the stack's top frame is not printed"
grep -q "frame_7 source.cpp:7" "$work/out" || fail "the report is cut short"
[ -z "$(ls -A "$work/cwd")" ] || fail "the run wrote into the working folder: $(ls -A "$work/cwd")"
for t in bravo delta; do
  saved="$work/build/fuzz/artifacts/${t}_fuzz/crash-1234"
  [ -f "$saved" ] || fail "no saved input for $t in the build folder"
  grep -q "^  ${t}_fuzz .*$saved" "$work/out" || fail "the closing list does not name $t and its input"
done
grep -q "^  alpha_fuzz\|^  charlie_fuzz" "$work/out" && fail "a passing target is listed as a finding"

# Without findings the run passes.
rm "$work/build/fuzz/bravo_fuzz" "$work/build/fuzz/delta_fuzz"
(cd "$work/cwd" && "$runner" "$work/build" 1 2) >"$work/out" 2>&1 || {
  cat "$work/out"
  fail "a run without findings failed"
}
echo "PASS"
