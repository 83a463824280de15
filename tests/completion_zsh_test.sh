#!/usr/bin/env bash
# The zsh completion: that it parses, that compinit takes it for both
# programs, and which member names it offers (compadd stood in for, since
# only a line editor can run a completion for real).
# usage: completion_zsh_test.sh COMPLETION_DIRECTORY QDV
set -u
if ! command -v zsh >/dev/null; then
  echo "zsh is not installed"
  exit 77
fi
completion=$(realpath "$1")
qdv=$(realpath "$2")
failures=0
fail() {
  echo "FAIL: $*"
  ((failures++))
}

zsh -n "$completion/_qdv" || fail "_qdv does not parse"

registered=$(zsh -f -c "fpath=('$completion' \$fpath); autoload -U compinit; compinit -u -D;
  autoload +X _qdv && print -r -- \$_comps[qdv] \$_comps[qdvextract]" 2>&1)
[[ $registered == "_qdv _qdv" ]] || fail "compinit gave: $registered"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/TILES"
for name in README.TXT TILES/GRASS.STI "My File.txt" "odd[1]*?.txt" $'esc\033name' \
  $'new\nline'; do
  echo "$name" >"$work/tree/$name"
done
"$qdv" create -C "$work/tree" "$work/x.qdv" . || exit 1

# What _qdv_member_names offers in FORM for the archive, one a line.
offered() { # program, form
  # shellcheck disable=SC2016
  # compadd stands in for, printing the array after -a, and the matcher
  # folded as compadd would match: the words of PREFIX's case that match.
  zsh -f -c 'compadd() {
      local matcher="" array
      while [[ $1 == -* && $1 != -a ]]; do
        [[ $1 == -M ]] && matcher=$2
        [[ $1 == -[SM] ]] && shift
        shift
      done
      array=$2
      for word in "${(@P)array}"; do
        if [[ -n $matcher ]]; then [[ ${(L)word} == ${(L)PREFIX}* ]] || continue
        else [[ $word == $PREFIX* ]] || continue; fi
        print -r -- "$word"
      done
    }
    _arguments() { return 1; }
    source "$1/_qdv"; qdv_program=$2; PREFIX=$5; _qdv_member_names "$3" "$4"' \
    zsh "$completion" "$1" "${archive:-$work/x.qdv}" "$2" "${3-}" | LC_ALL=C sort | paste -sd '|'
}
expect() { # expected, program, form, prefix typed
  local got
  got=$(offered "$2" "$3" "${4-}")
  [[ $got == "$1" ]] || fail "$(basename "$2") $3 '${4-}': expected $1, offered $got"
}
# One level at a time, and letters A-Z of either case.
expect 'My File.txt|README.TXT|TILES/|odd[1]*?.txt' "$qdv" whole
expect 'My File.txt|README.TXT|TILES/|odd[[]1][*][?].txt' "$qdv" glob
expect 'TILES/GRASS.STI' "$qdv" whole TILES/
expect 'TILES/GRASS.STI' "$qdv" glob tiles/g
expect 'TILES/' "$qdv" whole t
# A byte that is no UTF-8 comes as an escape, never dropped.
mkdir "$work/latin"
echo x >"$work/latin/café.txt"
"$qdv" create --names=CP1252 -C "$work/latin" "$work/latin.qdv" café.txt || exit 1
archive=$work/latin.qdv expect "\$'caf\\351.txt'" "$qdv" whole
# Beside qdvextract, the qdv in the same directory lists them, as stored.
expect 'My File.txt|README.TXT|TILES\GRASS.STI|odd[1]*?.txt' "$(dirname "$qdv")/qdvextract" stored

# The commands offered are those the program's own list shows: a build
# without FUSE lists no mount.
stub=$work/qdv-without-mount
printf '%s\n' '#!/bin/sh' \
  "printf 'Usage: qdv\\n\\nCommands:\\n  list        List\\n  sum         Sum\\n  help        Help\\n\\nOptions:\\n'" \
  >"$stub"
chmod +x "$stub"
commands_of() { # program
  # shellcheck disable=SC2016
  zsh -f -c '_describe() { print -rl -- "${(@P)4%%:*}"; }; _arguments() { state=command; }
    service=qdv; words=("$2" ""); source "$1/_qdv"' zsh "$completion" "$1" 2>&1 |
    LC_ALL=C sort | paste -sd '|'
}
got=$(commands_of "$stub")
[[ $got == "help|list|sum" ]] || fail "commands of a build without mount: $got"
got=$(commands_of "$qdv")
[[ $got == *"|list|"* ]] || fail "commands of qdv: $got"

if ((failures > 0)); then
  echo "$failures zsh completion checks failed"
  exit 1
fi
echo "zsh completion: all checks passed"
