#!/bin/sh
# enigma_qemu_check.sh QUELL DOOR-LAUNCH FREEDOS-RUN ENIGMA: ENiGMA½'s DOS door
# through QEMU, as the guide sets it up.  The door entry runs door-launch
# around a bootstrap script (args "{dropFileDir}", the bootstrap, "{node}";
# cwd the directory of cmd): quell edits the drop files on the host, the
# bootstrap copies drop/node3 onto a FAT disk, boots FreeDOS on it and copies
# the disk back, and the undo runs in door-launch after the guest is off.
# The drop files are the ones ENiGMA½'s own code wrote (ENIGMA, a folder of
# tests/fixtures/bbs-writers); the guest's door copies what it saw to D:.
# QUELL is the Linux build, put on PATH for door-launch.  Exit 77: no qemu
# or mtools.
launch=$2 runner=$3 enigma=$4
PATH=$(dirname "$1"):$PATH
for tool in qemu-system-i386 mcopy; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
command -v quell >/dev/null || { echo "FAIL: no quell on PATH"; exit 1; }
status=0
fail() { echo "FAIL: enigma_qemu: $*"; status=1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/enigma-qemu.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
bbs=$scratch/enigma
mkdir -p "$bbs/bin" "$bbs/drop/node3" "$bbs/seen" "$bbs/logs"
cp "$launch" "$bbs/bin/door-launch"
for f in "$enigma"/*; do [ "${f##*/}" = MANIFEST.txt ] || cp -p "$f" "$bbs/drop/node3/"; done
printf 'QUELL.CFG of ENiGMA node 3\r\n\r\n\r\n%s\r\nR\r\nA\r\nDOOR32.SYS\r\nDORINFO3.DEF\r\n' "$bbs/drop/node3" \
  >"$bbs/drop/node3/QUELL.CFG"
# The guest's door: what it finds on C:, the shared drop directory.  The
# guest's own shell runs it (/C), so the boot's batch file gets control back
# to switch the machine off.
MTOOLS_SKIP_CHECK=1 mcopy -n -i "${runner%/*}/freedos/freedos-boot-1440k.img" ::COMMAND.COM "$bbs/bin/COMMAND.COM" ||
  { echo "FAIL: no COMMAND.COM on the FreeDOS boot image"; exit 1; }
printf '@ECHO OFF\r\nCOPY C:\\DOOR.SYS D:\\SEEN.SYS > NUL\r\nCOPY C:\\DOOR32.SYS D:\\SEEN32.SYS > NUL\r\n' >"$bbs/bin/ARENA.BAT"
cat >"$bbs/bin/qemu-bootstrap" <<BOOT
#!/bin/sh
# qemu-bootstrap NODE: the DOS door on FreeDOS, drop/nodeNODE as its C:,
# started in the directory of cmd (E: there).
QUELL_DRIVE_C=$bbs/drop/node\$1 QUELL_DRIVE_D=$bbs/seen exec "$runner" "$bbs/bin/COMMAND.COM" /C ARENA.BAT
BOOT
chmod +x "$bbs/bin/door-launch" "$bbs/bin/qemu-bootstrap"

out=$(cd "$bbs/bin" && QUELL_LOG=$bbs/logs/quell.log ./door-launch "$bbs/drop/node3" "$bbs/bin/qemu-bootstrap" 3 </dev/null 2>&1)
[ "$(sed -n 10p "$bbs/seen/SEEN.SYS" 2>/dev/null | tr -d '\r')" = 'Iron Hal' ] || fail "the door saw no alias in DOOR.SYS: [$out]"
[ "$(sed -n 6p "$bbs/seen/SEEN32.SYS" 2>/dev/null | tr -d '\r')" = 'Iron Hal' ] || fail "the door saw the real name in door32.sys: [$out]"
# Byte for byte under the names ENiGMA½ gave them, before ENiGMA½ deletes them.
for f in "$enigma"/*; do
  name=${f##*/}
  [ "$name" = MANIFEST.txt ] || cmp -s "$f" "$bbs/drop/node3/$name" || fail "$name is not back as ENiGMA wrote it: [$out]"
done
[ ! -e "$bbs/drop/node3/QUELL.DAT" ] || fail "QUELL.DAT stayed: the undo never ran [$out]"
grep -q 'alias instead of the real name' "$bbs/logs/quell.log" || fail "no apply logged: $(cat "$bbs/logs/quell.log")"
exit $status
