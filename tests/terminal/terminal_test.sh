#!/bin/bash
# Runs quell on a real terminal, a tmux pane of a fixed size, and checks what a
# user sees and what the terminal is left with: the cleared screen of a
# trapped failure, the prompt and key wait of an untrapped one, the usage
# screen's key wait, console output into a file, and the scrolling text area.
#
#   terminal_test.sh QUELL_BINARY CASE
#
# Every run gets a pane of its own in a tmux server of its own (a private
# socket), so runs may go on side by side.  The pane runs a small script that
# draws a known screen, runs quell, and records its exit status and the
# terminal modes (stty -g) before and after.  The driver waits by polling for
# screen content or files, with a generous bound that only turns a hang into a
# failure; nothing here measures time.

# The pane script is written out line by line, unexpanded on purpose.
# shellcheck disable=SC2016,SC2028
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 QUELL_BINARY CASE" >&2
  exit 2
fi
case_name=$2
skip_code=77

if ! command -v tmux >/dev/null 2>&1; then
  echo "skipped: tmux not installed"
  exit $skip_code
fi
for tool in stty realpath; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "skipped: $tool not installed"
    exit $skip_code
  fi
done
quell_bin=$(realpath "$1")
if [ ! -x "$quell_bin" ]; then
  echo "quell binary not found: $1" >&2
  exit 2
fi

unset TMUX  # a server of our own even when run from inside tmux
work=$(mktemp -d "${TMPDIR:-/tmp}/quell-term.XXXXXX")
socket="quell-term-$$-$RANDOM"
passed=0
failed=0
row=""        # the case row being run, for messages
run=""        # the current run's directory
runs=0
session=""
rows=25
cols=80

tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$case_name/$row]: $*"
  failed=$((failed + 1))
}
pass() { passed=$((passed + 1)); }

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" == "$3" ]; then
    pass
  else
    fail "$1: expected [$(printf '%q' "$2")], got [$(printf '%q' "$3")]"
  fi
}

# expect_match WHAT REGEX ACTUAL
expect_match() {
  if [[ $3 =~ $2 ]]; then
    pass
  else
    fail "$1: [$(printf '%q' "$3")] does not match /$2/"
  fi
}

# Polls until the command succeeds.  The bound is far beyond any normal run,
# also under sanitizers; reaching it means a hang.
wait_until() {
  local what=$1 i
  shift
  for ((i = 0; i < 600; i++)); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  fail "gave up waiting for $what"
  return 1
}

# read(2)'s system call number, to tell from /proc that quell sits in its key read.
case $(uname -m) in
  x86_64) read_syscall=0 ;;
  aarch64 | riscv64 | loongarch64) read_syscall=63 ;;
  i?86 | armv7l) read_syscall=3 ;;
  *) read_syscall="" ;;
esac

pane_tty() { tm display -p -t "$session" '#{pane_tty}'; }

# True while quell is blocked reading standard input with the key modes set.
in_key_read() {
  local pid state sc fd rest
  [ -s "$run/pid" ] || return 1
  pid=$(<"$run/pid")
  # The name field of /proc/PID/stat is "(quell)", without blanks.
  read -r _ _ state _ <"/proc/$pid/stat" 2>/dev/null || return 1
  [ "$state" == S ] || return 1
  stty -F "$(pane_tty)" -a 2>/dev/null | grep -q -- '-icanon' || return 1
  if [ -n "$read_syscall" ] && read -r sc fd rest <"/proc/$pid/syscall" 2>/dev/null; then
    [ "$sc" == "$read_syscall" ] && [ "$fd" == 0x0 ]
    return
  fi
  # Without the system-call view: asleep with the key modes set can only be
  # the key read, since quell sets them right before it.
  return 0
}

finished() { [ -s "$run/rc" ]; }
key_wait_or_end() { in_key_read || finished; }

# Waits for quell's key wait.  Fails (and returns 1) when quell ended instead.
wait_key_wait() {
  wait_until "the key wait of quell" key_wait_or_end || return 1
  if finished; then
    fail "quell ended (status $(<"$run/rc")) where it should wait for a key"
    return 1
  fi
  return 0
}

# screen [-e]: the pane's rows, trailing cells kept (-N); -e keeps colours.
screen() { tm capture-pane -p -N "$@" -t "$session"; }
# screen_row N: row N of the pane without trailing blanks.
screen_row() { screen | sed -n "${1}p" | sed 's/ *$//'; }

# start_run DIR SETUP COMMAND [OPTIONS]
#   DIR      the directory quell runs in
#   SETUP    shell code that draws the screen before the run
#   COMMAND  shell code run with exec in place of the subshell (quell itself)
#   OPTIONS  words: gate (hold the run until release_run, typed keys then stay
#            unread for quell), left (after the run, read one line and keep it),
#            after (after the run, print one line per row of the pane)
start_run() {
  local dir=$1 setup=$2 command=$3 options=${4:-}
  local previous=$session
  runs=$((runs + 1))
  run="$work/run$runs"
  session="s$runs"
  mkdir -p "$run"
  {
    echo "cd $(printf '%q' "$dir") || exit 1"
    echo 'for v in $(compgen -e); do case $v in QUELL*) unset "$v" ;; esac; done'
    echo "R=$(printf '%q' "$run")"
    echo 'saved=$(stty -g)'
    echo 'printf "%s\n" "$saved" > "$R/modes.before"'
    echo "$setup"
    if [[ " $options " == *" gate "* ]]; then
      # Keys typed now wait in the terminal unread and unechoed, as keys typed
      # while a shell starts a command do.
      echo 'stty -echo; : > "$R/ready"'
      echo 'while [ ! -e "$R/go" ]; do sleep 0.02; done'
      echo 'stty "$saved"'
    fi
    echo "( echo \$BASHPID > \"\$R/pid.new\"; mv \"\$R/pid.new\" \"\$R/pid\"; exec $command )"
    echo 'rc=$?'
    echo 'stty -g > "$R/modes.after"'
    if [[ " $options " == *" after "* ]]; then
      echo "for ((i = 1; i <= $rows; i++)); do echo \"after \$i\"; done"
    fi
    echo 'echo $rc > "$R/rc.new"; mv "$R/rc.new" "$R/rc"'
    if [[ " $options " == *" left "* ]]; then
      echo 'IFS= read -r left; printf "%s" "$left" > "$R/left.new"; mv "$R/left.new" "$R/left"'
    fi
    echo 'while :; do sleep 1; done'
  } >"$run/pane.sh"
  tm new-session -d -s "$session" -x "$cols" -y "$rows" "bash --norc --noprofile $(printf '%q' "$run/pane.sh")"
  # The run before is done with; its script idles until killed.  It goes
  # only now, as the server would end with its last session.
  [ -n "$previous" ] && tm kill-session -t "$previous" 2>/dev/null
  local size
  size=$(tm display -p -t "$session" '#{pane_width}x#{pane_height}')
  if [ "$size" != "${cols}x${rows}" ]; then
    fail "pane is $size, not ${cols}x${rows}"
    return 1
  fi
}

# release_run: lets a gated run go on once the driver has typed ahead.
wait_ready() { wait_until "the pane to be ready" test -e "$run/ready"; }
release_run() { : >"$run/go"; }

keys() { tm send-keys -t "$session" "$@"; }

# Waits for the end of the run and checks its status and the terminal modes.
expect_end() {
  local status=$1
  wait_until "quell to end" finished || return 1
  expect_eq "exit status" "$status" "$(<"$run/rc")"
  expect_eq "terminal modes after the run" "$(<"$run/modes.before")" "$(<"$run/modes.after")"
}

# Types a line for the pane's read after the run; what quell left unread in
# the terminal comes before it.
expect_left() {
  local expected=$1
  keys -l END
  keys Enter
  wait_until "the line read after the run" test -e "$run/left" || return 1
  expect_eq "input left for the next reader" "${expected}END" "$(<"$run/left")"
}

quell_cmd() { printf '%q' "$quell_bin"; }
untrapped_cmd() { echo "env 'QUELL=Z:\\' $(quell_cmd)"; }

report_re='^Device unavailable in line 0 of module QUELL20  at address [0-9A-F]{4}:[0-9A-F]{4}$'
prompt='Press any key to return to system'
usage_lines=(
  ""
  "No parameters or config file found."
  "Please read the QUELL.DOC for program usage."
  ""
  "QUELL /A /R will use Alias and quell the drop file."
  ""
  "/U to undo changes."
  "/UA to undo just the Alias Name."
  "/A to use the Alias Name."
  "/R to use the standard graphics."
  ""
  "You can get the newest updates by calling"
  "*"
  ""
  "**** Press any key to continue *****"
)
clear_screen="printf '\\e[0m\\e[H\\e[2J'"

# Draws "filler NN" on rows 1 to N-1 and MARK on the bottom row, then sets the
# colours given and puts the cursor on the row given.
fill_screen() {  # SGR CURSOR_ROW [MARK]
  echo "$clear_screen"
  echo "for ((r = 1; r < $rows; r++)); do printf '\\e[%d;1Hfiller %02d' \$r \$r; done"
  echo "printf '\\e[$rows;1H%s\\e[${1}m\\e[$2;1H' '${3:-}'"
}

# Checks rows FIRST.. of the screen against the usage screen: the banner and
# the fifteen lines.
expect_usage_rows() {
  local first=$1 i text
  expect_match "banner row $first" '^QUELL v2\.0' "$(screen_row "$first")"
  for ((i = 0; i < ${#usage_lines[@]}; i++)); do
    text=$(screen_row $((first + 1 + i)))
    if [ "${usage_lines[i]}" == "*" ]; then
      expect_match "usage line $((i + 1)) (support line)" '.' "$text"
    else
      expect_eq "usage line $((i + 1))" "${usage_lines[i]}" "$text"
    fi
  done
}

# --- cases -----------------------------------------------------------------

# A trapped failure (code 62 from an empty DOOR.SYS): rows 1 to N-1 blanked in
# the current colours, the two lines at the top, the bottom row untouched, no
# key wait.
case_fatal_screen() {
  local dir="$work/fatal" size r line sgr
  mkdir -p "$dir"
  : >"$dir/DOOR.SYS"
  for size in 80x25 100x30 40x12; do
    row="fatal $size"
    cols=${size%x*}
    rows=${size#*x}
    start_run "$dir" "$(fill_screen 44 $((rows / 2)) BOTTOM-MARK)" "$(quell_cmd) /R" || continue
    expect_end 0 || continue
    expect_eq "row 1" "An unexpected FATAL error has occurred." "$(screen_row 1)"
    expect_eq "row 2" "Cannot continue." "$(screen_row 2)"
    local blank_rows=0 full_rows=0
    for ((r = 3; r < rows; r++)); do
      [ -z "$(screen_row $r)" ] && blank_rows=$((blank_rows + 1))
    done
    expect_eq "blank rows 3 to $((rows - 1))" $((rows - 3)) $blank_rows
    expect_eq "bottom row" "BOTTOM-MARK" "$(screen_row "$rows")"
    # Every cell of rows 1 to N-1 was written (the capture keeps them all) and
    # every colour change there sets the blue background.
    for ((r = 1; r < rows; r++)); do
      line=$(screen | sed -n "${r}p")
      [ ${#line} -eq "$cols" ] && full_rows=$((full_rows + 1))
    done
    expect_eq "rows of $cols written cells" $((rows - 1)) $full_rows
    local coloured
    coloured=$(screen -e | head -n $((rows - 1)))
    expect_match "colour at the top left" $'^\e\\[([0-9]+;)*44(;[0-9]+)*m' "$coloured"
    local other=0 blue_re=$'^\e\\[([0-9]+;)*44(;[0-9]+)*m$'
    while IFS= read -r sgr; do
      [[ $sgr =~ $blue_re ]] || other=$((other + 1))
    done < <(grep -o $'\e\\[[0-9;]*m' <<<"$coloured")
    expect_eq "colour changes to other than the blue background in rows 1 to $((rows - 1))" 0 $other
  done
}

# An untrapped failure (an unmapped drive in QUELL): the report, the prompt,
# keys typed before it thrown away, one key without echo, status 255.
case_untrapped_prompt() {
  local dir="$work/empty"
  mkdir -p "$dir"
  row="prompt"
  start_run "$dir" "$clear_screen" "$(untrapped_cmd)" "gate left" || return
  wait_ready || return
  keys q
  release_run
  wait_key_wait || return
  expect_eq "row 1" "" "$(screen_row 1)"
  expect_match "row 2" "$report_re" "$(screen_row 2)"
  expect_eq "row 3" "" "$(screen_row 3)"
  expect_eq "row 4" "$prompt" "$(screen_row 4)"
  keys k
  expect_end 255 || return
  expect_eq "row 4 after the key (no echo)" "$prompt" "$(screen_row 4)"
  expect_eq "rows 5 to the end after the key" "" "$(screen | sed -n '5,$p' | tr -d ' \n')"
  expect_left ""
}

# Each key ends the wait as one key; what follows it is thrown away.
case_untrapped_keys() {
  local dir="$work/empty" entry
  mkdir -p "$dir"
  local -a table=(
    "letter|x"
    "Enter|Enter"
    "F1|F1"
    "Up|Up"
    "Ctrl-C|C-c"
    "Ctrl-Backslash|C-\\"
    "Up and then letters|Up a b c"
  )
  for entry in "${table[@]}"; do
    row=${entry%%|*}
    start_run "$dir" "$clear_screen" "$(untrapped_cmd)" "left" || continue
    wait_key_wait || continue
    # shellcheck disable=SC2086
    keys ${entry#*|}
    expect_end 255 || continue
    expect_left ""
  done
}

# A signal that ends quell during its key wait leaves the modes as they were.
case_untrapped_signals() {
  local dir="$work/empty" entry sig status
  mkdir -p "$dir"
  for entry in TERM:143 HUP:129 INT:130; do
    sig=${entry%:*}
    status=${entry#*:}
    row="SIG$sig"
    start_run "$dir" "$clear_screen" "$(untrapped_cmd)" "left" || continue
    wait_key_wait || continue
    kill -s "$sig" "$(<"$run/pid")"
    expect_end "$status" || continue
    expect_left ""
  done
}

# The usage screen: the bell and the lines, then one key without echo; keys
# typed earlier count, nothing is thrown away, a key that arrives as several
# bytes counts once.
case_usage_keys() {
  local dir="$work/empty" entry
  mkdir -p "$dir"

  row="layout and bell"
  start_run "$dir" "$clear_screen" "$(quell_cmd)" "gate left" || return
  wait_ready || return
  expect_eq "bell flag before the run" 0 "$(tm display -p -t "$session" '#{window_bell_flag}')"
  release_run
  if wait_key_wait; then
    expect_usage_rows 1
    expect_eq "bell flag" 1 "$(tm display -p -t "$session" '#{window_bell_flag}')"
    local before
    before=$(screen)
    keys z
    if expect_end 0; then
      expect_eq "screen after the key (no echo, nothing written)" "$before" "$(screen)"
      expect_left ""
    fi
  fi

  # Typed before the wait: the oldest key ends it at once, the rest stays.
  local -a ahead=("one key|x|" "two keys|x y|y" "F1|F1|")
  for entry in "${ahead[@]}"; do
    IFS='|' read -r row entry left <<<"$entry"
    row="typed ahead: $row"
    start_run "$dir" "$clear_screen" "$(quell_cmd)" "gate left" || continue
    wait_ready || continue
    # shellcheck disable=SC2086
    keys $entry
    release_run
    expect_end 0 || continue
    expect_left "$left"
  done

  # Typed during the wait, each as one write from the terminal.
  local -a table=(
    "letter|x"
    "F1|F1"
    "F5|F5"
    "Up|Up"
    "Ctrl-Up|C-Up"
    "Alt-x|M-x"
    "Escape|Escape"
    "Ctrl-C|C-c"
    "Ctrl-S|C-s"
    "Ctrl-Z|C-z"
    "console F1|-H 1b 5b 5b 41"
    "UTF-8 letter|-H c3 a9"
  )
  for entry in "${table[@]}"; do
    row=${entry%%|*}
    start_run "$dir" "$clear_screen" "$(quell_cmd)" "left" || continue
    wait_key_wait || continue
    # shellcheck disable=SC2086
    keys ${entry#*|}
    expect_end 0 || continue
    expect_left ""
  done
}

# Redirected standard output or input: no escape sequences in the file, CR LF
# line ends, no wait where none belongs.
case_redirected() {
  local empty="$work/empty" fatal="$work/fatal" out
  mkdir -p "$empty" "$fatal"
  : >"$fatal/DOOR.SYS"
  local cr=$'\r'

  row="trapped failure into a file"
  out="$work/fatal.out"
  start_run "$fatal" "$(fill_screen 0 1)" "$(quell_cmd) /R > $(printf '%q' "$out")" || return
  if expect_end 0; then
    local -a lines
    mapfile -t lines <"$out"
    expect_eq "lines in the file" 3 ${#lines[@]}
    expect_match "line 1" "^QUELL v2\\.0.*$cr\$" "${lines[0]-}"
    expect_eq "line 2" "An unexpected FATAL error has occurred.$cr" "${lines[1]-}"
    expect_eq "line 3" "Cannot continue.$cr" "${lines[2]-}"
    expect_eq "bytes after the last line end" "" "$(tail -c 2 "$out" | tr -d '\r\n')"
    expect_eq "escape bytes in the file" 0 "$(tr -cd '\033' <"$out" | wc -c)"
    expect_eq "screen row 1 (not cleared)" "filler 01" "$(screen_row 1)"
  fi

  row="untrapped failure into a file"
  out="$work/untrapped.out"
  start_run "$empty" "$clear_screen" "$(untrapped_cmd) > $(printf '%q' "$out")" || return
  if expect_end 255; then
    expect_eq "first line" "$cr" "$(sed -n 1p "$out")"
    expect_match "report line" "${report_re%\$}$cr\$" "$(sed -n 2p "$out")"
    expect_eq "lines in the file" 2 "$(wc -l <"$out")"
    expect_eq "bytes after the last line end" "" "$(tail -c 2 "$out" | tr -d '\r\n')"
    expect_eq "screen" "" "$(screen | tr -d ' \n')"
  fi

  row="untrapped failure, input from /dev/null"
  start_run "$empty" "$clear_screen" "$(untrapped_cmd) < /dev/null" || return
  if expect_end 255; then
    expect_match "row 2" "$report_re" "$(screen_row 2)"
    expect_eq "rows 3 to the end" "" "$(screen | sed -n '3,$p' | tr -d ' \n')"
  fi

  row="usage into a file"
  out="$work/usage.out"
  start_run "$empty" "$clear_screen" "$(quell_cmd) > $(printf '%q' "$out")" || return
  if wait_key_wait; then
    keys Up
    if expect_end 0; then
      expect_eq "lines in the file" 16 "$(wc -l <"$out")"
      expect_eq "lines without CR LF" 0 "$(grep -vc $'\r$' "$out")"
      expect_eq "escape bytes in the file" 0 "$(tr -cd '\033' <"$out" | wc -c)"
      expect_eq "second line (bell, then an empty line)" $'\a\r' "$(sed -n 2p "$out")"
      expect_eq "last line" "**** Press any key to continue *****$cr" "$(tail -n 1 "$out")"
      expect_eq "bells in the file" 1 "$(tr -cd '\a' <"$out" | wc -c)"
    fi
  fi

  row="usage, one byte from a file"
  printf 'z' >"$work/z.in"
  start_run "$empty" "$clear_screen" "$(quell_cmd) < $(printf '%q' "$work/z.in")" || return
  expect_end 0
}

# Output that reaches the last row of the text area scrolls the rows above
# the bottom one; the bottom row keeps what it had, and after the run the
# whole screen scrolls again as usual.
case_scrolling() {
  local dir="$work/empty" size
  mkdir -p "$dir"
  for size in 80x25 72x20; do
    cols=${size%x*}
    rows=${size#*x}

    row="$size, starting on the last row of the text area"
    start_run "$dir" "$(fill_screen 0 $((rows - 1)) BOTTOM-MARK)" "$(quell_cmd)" "after" || continue
    if wait_key_wait; then
      expect_eq "bottom row" "BOTTOM-MARK" "$(screen_row "$rows")"
      expect_usage_rows $((rows - 17))
      expect_eq "row above the bottom (the cursor's)" "" "$(screen_row $((rows - 1)))"
      expect_eq "row 1 (scrolled up by 16)" "filler 17" "$(screen_row 1)"
      keys x
      if expect_end 0; then
        # The terminal scrolls whole again: the mark is gone.
        expect_eq "row above the bottom after the run" "after $rows" "$(screen_row $((rows - 1)))"
        expect_eq "marks left on the screen" 0 "$(screen | grep -c BOTTOM-MARK)"
      fi
    fi

    row="$size, starting on the bottom row"
    start_run "$dir" "$(fill_screen 0 "$rows")" "$(quell_cmd)" || continue
    if wait_key_wait; then
      expect_eq "bottom row" "" "$(screen_row "$rows")"
      expect_usage_rows $((rows - 17))
      expect_eq "row 1 (whole screen up by 1, then the text area by 16)" "filler 18" "$(screen_row 1)"
      keys x
      expect_end 0
    fi
  done
}

# Standard error on the terminal: runs that end in a failure, with no
# DOOR.SYS or with another caller's record write their console output into
# a file and must leave the screen exactly as it was; the same failure with
# standard error in a file gets its line there.
case_stderr_terminal() {
  local fatal="$work/fatal" empty="$work/nodoor" foreign="$work/foreign" entry dir command before
  mkdir -p "$fatal" "$empty" "$foreign"
  : >"$fatal/DOOR.SYS"
  printf 'x\r\n' >"$empty/USERINFO.DAT"
  local d
  for ((d = 1; d <= 40; d++)); do printf 'door line %d\r\n' $d; done >"$foreign/DOOR.SYS"
  printf '\r\nSomeone Else\r\nOther Name\r\nGR\r\nY\r\n' >"$foreign/QUELL.DAT"
  local -a table=(
    "trapped failure|$fatal|/R|0"
    "no DOOR.SYS|$empty|/R|0"
    "record of another caller|$foreign|/R|0"
    "untrapped failure|$empty|UNTRAPPED|255"
  )
  local n=0 out
  for entry in "${table[@]}"; do
    IFS='|' read -r row dir command status <<<"$entry"
    n=$((n + 1))
    out="$work/stderr-terminal-$n.out"
    if [ "$command" == UNTRAPPED ]; then
      command="$(untrapped_cmd) < /dev/null"
    else
      command="$(quell_cmd) $command"
    fi
    start_run "$dir" "$(fill_screen 0 5 BOTTOM-MARK)" "$command > $(printf '%q' "$out")" "gate" || continue
    wait_ready || continue
    before=$(screen)
    release_run
    expect_end "$status" || continue
    expect_eq "screen after the run (nothing on the terminal)" "$before" "$(screen)"
    expect_match "console output went to the file" 'QUELL v2\.0|in line 0 of module' "$(tr -d '\r' <"$out")"
  done

  row="trapped failure, standard error into a file"
  start_run "$fatal" "$(fill_screen 0 5 BOTTOM-MARK)" \
    "$(quell_cmd) /R > $(printf '%q' "$work/fatal.out") 2> $(printf '%q' "$work/fatal.err")" "gate" || return
  wait_ready || return
  before=$(screen)
  release_run
  if expect_end 0; then
    expect_eq "screen after the run" "$before" "$(screen)"
    expect_eq "standard error" "quell: cannot read DOOR.SYS ($fatal/DOOR.SYS): the file ends too soon (code 62)" \
      "$(cat "$work/fatal.err")"
  fi
}

if ! declare -F "case_$case_name" >/dev/null; then
  echo "unknown case: $case_name" >&2
  exit 2
fi
"case_$case_name"
echo "terminal $case_name: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
