# shellcheck shell=bash
# What the DOS runners (dosbox-run, freedos-run) share: a case directory
# made from the running process, and DOS paths.  Sourced; the runner
# defines fail().

# The DOS spelling of a host path below a mounted root: X:\A\B.
dos_path() {  # letter root path
  local rel=${3#"$2"}
  rel=${rel#/}
  printf '%s:\\%s' "$1" "${rel//\//\\}"
}

# One run: a one-case batch directory from this process (see dosbox-run).
make_case() {  # dir binary args...
  local dir=$1 binary=$2
  shift 2
  mkdir -p "$dir"
  realpath "$binary" >"$dir/binary"
  pwd -P >"$dir/cwd"
  local IFS=' '
  [[ "$*" != *[$'\r\n<>|%']* ]] || fail "the command tail can't be given in DOS: $*"
  printf '%s' "$*" >"$dir/args"
  : >"$dir/env"
  : >"$dir/mounts"
  local name value
  while IFS='=' read -r -d '' name value; do
    case "$name" in
      QUELL_DRIVE_[A-Za-z])
        [[ -n "$value" ]] && printf '%s %s\n' "${name#QUELL_DRIVE_}" "$(realpath -m "$value")" >>"$dir/mounts" ;;
      QUELL_TEST_*) ;;
      QUELL*)
        [[ "$value" != *[$'\r\n<>|%']* ]] || fail "$name can't be set in DOS: $value"
        printf '%s=%s\n' "$name" "$value" >>"$dir/env" ;;
    esac
  done < <(env -0)
  if [[ ! -t 0 && ! -c /dev/stdin ]]; then
    cat >"$dir/stdin"
  fi
}
