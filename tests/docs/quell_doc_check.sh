#!/bin/sh
# quell_doc_check.sh DOC DOOR_BAT DOS_DOOR_BAT: QUELL.DOC, the manual for DOS and Windows
# readers, is plain ASCII with CR LF line ends and no line wider than 79
# columns (an 80-column screen wraps a line that fills the last column), and
# holds what a sysop looks up: every switch, QUELL.CFG, the exit statuses,
# every message with what to do, and door examples for DOS, Windows and
# Linux, among them the DOOR.BAT of the release archives, line for line.
# Exit 77: no QUELL.DOC was built (no groff).
doc=$1
bat=$2
dos_bat=$3
[ -f "$doc" ] || { echo "skipped: no $doc (groff is not installed: apt-get install groff-base)"; exit 77; }
status=0
fail() { echo "QUELL.DOC: $*"; status=1; }

LC_ALL=C grep -n "$(printf '[^\r -~]')" "$doc" | head -3 | grep -q . && fail "bytes other than printable ASCII, CR and LF"
lines=$(wc -l <"$doc")
crlf=$(grep -c "$(printf '\r')\$" "$doc")
[ "$lines" -gt 100 ] || fail "only $lines lines"
[ "$lines" = "$crlf" ] || fail "$((lines - crlf)) of $lines lines do not end in CR LF"
[ "$(tail -c 1 "$doc" | od -An -c | tr -d ' ')" = '\n' ] || fail "the last line has no line end"
wide=$(tr -d '\r' <"$doc" | awk 'length > 79 { print NR ": " length }' | head -3)
[ -z "$wide" ] || fail "lines wider than 79 columns: $wide"

text=$(tr -d '\r' <"$doc")
for want in /R /A /U /UA /UR QUELL.CFG QUELL.DAT "EXIT STATUS" 255 \
            "The drive you named is unavailable." "The drive name you specified was not correct." \
            "The drive was not ready. Check the drive!" "You should probably format the diskette." \
            "An unexpected FATAL error has occurred." "Unable to find QUELL.DAT file." \
            "WINDOWS AND DOS" "#!/bin/sh" "quell </dev/null" \
            "386 or later" "conventional memory" "8.3" "DOOR.~QB" "ERRORLEVEL"; do
  printf '%s\n' "$text" | grep -qF -- "$want" || fail "nothing about $want"
done
# Each message comes with what to do about it: the paragraph under it is
# longer than the cause alone.
printf '%s\n' "$text" | grep -A3 -F "The drive was not ready. Check the drive!" | grep -q "Insert the disk" ||
  fail "no advice under \"The drive was not ready\""

# Each DOOR.BAT, as the archives ship it (Windows, then DOS), is a batch
# example of QUELL.DOC, from its first line to its label :end.
for bat in "$bat" "$dos_bat"; do
  [ "$(grep -c "$(printf '\r')\$" "$bat")" = "$(wc -l <"$bat")" ] || fail "$bat does not end every line in CR LF"
  # From the line before its second line (its first line is the same in
  # other examples), as many lines as it has.
  example=$(printf '%s\n' "$text" | sed 's/^ *//' | awk -v second="$(sed -n 2p "$bat" | tr -d '\r')" \
    -v n="$(wc -l <"$bat")" 'left > 0 { print; if (--left == 0) exit; next }
      $0 == second { print previous; print; left = n - 2 } { previous = $0 }')
  [ "$example" = "$(tr -d '\r' <"$bat")" ] || fail "the batch example differs from $bat: [$example]"
done
# What a sysop of Windows or DOS looks up beyond the switches.
for want in "Failure codes" "AFTER A CRASH" "Setting up a door" "CALL" "IF ERRORLEVEL" "set QUELL=" \
            "quell --check" "drop directory: " "GUIDE.TXT"; do
  printf '%s\n' "$text" | grep -qF -- "$want" || fail "nothing about $want"
done
for code in 62 68 70 75; do
  printf '%s\n' "$text" | grep -qE "^ *$code( |\$)" || fail "no entry for failure code $code"
done
exit $status
