#!/bin/sh
# door_bat_check.sh QUELL.EXE DOOR.BAT DOSBOX-RUN EXAMPLE-NODE RENEGADE SBBS: the DOS
# DOOR.BAT of the DOS archive under DOSBox, its two settings pointed at this
# run's QUELL.EXE (C:\QUELL.EXE) and node (C:\NODE1): a door that is itself a
# batch file (only CALL comes back to the undo), a QUELL.EXE that isn't
# there, a setup that QUELL --check finds wrong (no door starts), one it
# warns of (status 2: the door starts all the same), and the
# recipe of a DOS BBS: the drop files Renegade's own code wrote (RENEGADE,
# a folder of tests/fixtures/bbs-writers), door.sys line 20 RIP, and
# Synchronet's DOS door on the files Synchronet's own code wrote (SBBS).  What
# a batch file echoes doesn't reach the runner's output file under DOSBox:
# the messages are checked under Wine's cmd (tests/wine).
# Exit 77: no DOSBox.
exe=$1 bat=$2 runner=$3 example=$4 renegade=$5 sbbs=$6
command -v dosbox >/dev/null || { echo "skipped: dosbox is not installed"; exit 77; }
status=0
fail() { echo "FAIL: $case: $*"; status=1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/door-bat.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# run_case NAME QUELLEXE: a drive C: with QUELL.EXE, node 1 and the door
# DOORX.BAT, which copies the DOOR.SYS it finds to C:\SEEN.SYS.
run_case() {
  case=$1
  dir=$scratch/$1
  mkdir -p "$dir/NODE1"
  cp "$exe" "$dir/QUELL.EXE"
  if [ "$case" = renegade ]; then
    for f in "$renegade"/*; do [ "${f##*/}" = MANIFEST.txt ] || cp "$f" "$dir/NODE1/"; done
  else
    cp "$example/DOOR.SYS" "$example/USERINFO.DAT" "$dir/NODE1/"
  fi
  [ "$case" = bad_setup ] || printf 'QUELL.CFG\r\n\r\n\r\nC:\\NODE1\r\nR\r\nA\r\n' >"$dir/NODE1/QUELL.CFG"
  [ "$case" != warned ] || printf '%s' "$chain" >"$dir/NODE1/CHAIN.TXT"
  # Renegade's recipe lists its other drop files with the entry *.
  [ "$case" != renegade ] || printf '*\r\n' >>"$dir/NODE1/QUELL.CFG"
  printf '@ECHO OFF\r\nCOPY C:\\NODE1\\DOOR.SYS C:\\SEEN.SYS > NUL\r\n' >"$dir/DOORX.BAT"
  [ "$case" != renegade ] || printf 'COPY C:\\NODE1\\CHAIN.TXT C:\\SEENC.TXT > NUL\r\n' >>"$dir/DOORX.BAT"
  EXE=$2 awk '/^SET QUELLEXE=/ { print "SET QUELLEXE=" ENVIRON["EXE"] "\r"; next }
    /^SET QUELL=/ { print "SET QUELL=C:\\NODE%2\r"; next } { print }' "$bat" >"$dir/DOOR.BAT"
  out=$(cd "$dir" && "$runner" "$dir/DOOR.BAT" DOORX.BAT 1 </dev/null | tr -d '\r')
}

run_case call 'C:\QUELL.EXE'
[ "$(sed -n 10p "$dir/SEEN.SYS" 2>/dev/null | tr -d '\r')" = IronHal ] || fail "the door saw no alias: [$out]"
cmp -s "$dir/NODE1/DOOR.SYS" "$example/DOOR.SYS" && cmp -s "$dir/NODE1/USERINFO.DAT" "$example/USERINFO.DAT" ||
  fail "the drop files are not back after a door that is a batch file: [$out]"
[ ! -e "$dir/NODE1/QUELL.DAT" ] || fail "QUELL.DAT stayed: the undo never ran [$out]"

run_case no_quell 'C:\NOWHERE\QUELL.EXE'
[ ! -e "$dir/SEEN.SYS" ] || fail "the door ran without QUELL.EXE"

# A CHAIN.TXT that QUELL.CFG doesn't list, with the real name: the check
# warns (status 2), which IF ERRORLEVEL 1 would take for a failure.
chain=$(printf '1\r\nIronHal\r\nHarold Stinson\r\n')
run_case warned 'C:\QUELL.EXE'
[ "$(sed -n 10p "$dir/SEEN.SYS" 2>/dev/null | tr -d '\r')" = IronHal ] || fail "the door did not run with the alias: [$out]"
cmp -s "$dir/NODE1/DOOR.SYS" "$example/DOOR.SYS" && cmp -s "$dir/NODE1/USERINFO.DAT" "$example/USERINFO.DAT" ||
  fail "the drop files are not back: [$out]"
[ "$(cat "$dir/NODE1/CHAIN.TXT")" = "$chain" ] || fail "CHAIN.TXT changed: [$out]"
[ ! -e "$dir/NODE1/QUELL.DAT" ] || fail "QUELL.DAT stayed: the undo never ran [$out]"

run_case bad_setup 'C:\QUELL.EXE'
[ ! -e "$dir/SEEN.SYS" ] || fail "the door ran after a failed check"
cmp -s "$dir/NODE1/DOOR.SYS" "$example/DOOR.SYS" || fail "DOOR.SYS changed after a failed check"
# Renegade's DG entry runs DOOR.BAT with the door and %N; its door.sys has
# the handle in line 10 already and RIP in line 20.
run_case renegade 'C:\QUELL.EXE'
[ "$(sed -n 20p "$dir/SEEN.SYS" 2>/dev/null | tr -d '\r')" = GR ] || fail "the door saw no standard graphics: [$out]"
[ "$(sed -n 10p "$dir/SEEN.SYS" 2>/dev/null | tr -d '\r')" = "IRON HAL" ] || fail "the door saw no alias: [$out]"
[ "$(sed -n 3p "$dir/SEENC.TXT" 2>/dev/null | tr -d '\r')" = "IRON HAL" ] || fail "the door saw the real name in chain.txt: [$out]"
# Byte for byte; a file DOS saved takes its name in DOS's capitals on
# DOSBox's host directory (door.sys comes back as DOOR.SYS), the same file
# for DOS and for the BBS.
for f in "$renegade"/*; do
  name=${f##*/}
  [ "$name" = MANIFEST.txt ] && continue
  back=$(ls "$dir/NODE1" | grep -ix "$name" | head -n 1)
  cmp -s "$f" "$dir/NODE1/$back" || fail "$name is not back as Renegade wrote it"
done
[ ! -e "$dir/NODE1/QUELL.DAT" ] || fail "QUELL.DAT stayed"

# Synchronet's DOS door: its whole command line runs in DOS, the node
# directory as drive D:, so the entry is C:\QUELL\DOOR.BAT <door> %n with %n
# the DOS path D:\ and DOOR.BAT's QUELL line set to it (SET QUELL=%2); QUELL.CFG
# in the node directory, line 4 D:\, the extra files listed as the guide
# lists them for Synchronet, with the entry * (each one there).  DOOR.SYS
# line 10 holds the alias already; DOOR32.SYS line 6 shows that the apply ran.
case=synchronet
dir=$scratch/sbbs
mkdir -p "$dir/NODE3"
cp "$exe" "$dir/QUELL.EXE"
for f in "$sbbs"/*; do [ "${f##*/}" = MANIFEST.txt ] || cp "$f" "$dir/NODE3/"; done
printf 'QUELL.CFG\r\nof Synchronet node 3\r\n\r\nD:\\\r\nR\r\nA\r\n*\r\n' \
  >"$dir/NODE3/QUELL.CFG"
cp "$dir/NODE3/QUELL.CFG" "$scratch/sbbs.cfg"
printf '@ECHO OFF\r\nCOPY D:\\DOOR.SYS C:\\SEEN.SYS > NUL\r\nCOPY D:\\DOOR32.SYS C:\\SEEN32.SYS > NUL\r\n' >"$dir/DOORX.BAT"
awk '/^SET QUELLEXE=/ { print "SET QUELLEXE=C:\\QUELL.EXE\r"; next }
  /^SET QUELL=/ { print "SET QUELL=%2\r"; next } { print }' "$bat" >"$dir/DOOR.BAT"
out=$(cd "$dir" && QUELL_DRIVE_C=$dir QUELL_DRIVE_D=$dir/NODE3 "$runner" "$dir/DOOR.BAT" DOORX.BAT 'D:\' </dev/null | tr -d '\r')
[ "$(sed -n 10p "$dir/SEEN.SYS" 2>/dev/null | tr -d '\r')" = 'Iron Hal' ] || fail "the door saw no alias in DOOR.SYS: [$out]"
[ "$(sed -n 6p "$dir/SEEN32.SYS" 2>/dev/null | tr -d '\r')" = 'Iron Hal' ] || fail "the door saw the real name in DOOR32.SYS: [$out]"
for f in "$sbbs"/*; do
  name=${f##*/}
  [ "$name" = MANIFEST.txt ] || cmp -s "$f" "$dir/NODE3/$name" || fail "$name is not back as Synchronet wrote it"
done
cmp -s "$dir/NODE3/QUELL.CFG" "$scratch/sbbs.cfg" || fail "QUELL.CFG changed"
[ ! -e "$dir/NODE3/QUELL.DAT" ] || fail "QUELL.DAT stayed: the undo never ran [$out]"
exit $status
