#!/usr/bin/env bash
# Calls the bash completion functions as bash does on Tab, with the words of
# the command line set up in COMP_WORDS, and checks what they offer.
# usage: completion_test.sh COMPLETION_SCRIPT QDV QDVEXTRACT
set -u
framework=/usr/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
  echo "bash-completion is not installed"
  exit 77
fi
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$1"
qdv=$(realpath "$2")
qdvextract=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/trees"
cd "$work/files" || exit 1
: >a.qdv
: >B.QDV
: >c.Qdv
: >notes.txt
mkdir sub
# Members with a separator, a space, glob characters, quotes, an escape and
# a newline.
tree=$work/trees/plain
mkdir -p "$tree/TILES" "$tree/MAPS/A1"
for name in README.TXT TILES/GRASS.STI TILES/Water.sti MAPS/A1/TOWN.DAT "My File.txt" "odd[1]*?.txt" \
  "it's \"q\".txt" $'esc\033name' $'new\nline'; do
  echo "$name" >"$tree/$name"
done
"$qdv" create -C "$tree" sub/x.qdv . || exit 1
mkdir "$work/trees/latin"
echo x >"$work/trees/latin/café.txt"
"$qdv" create --names=CP1252 -C "$work/trees/latin" sub/latin.qdv café.txt || exit 1

HOME=$work/files
failures=0
# What FUNCTION offers for the words after the program (the last is the one
# being completed), sorted and joined with |.
offered() {
  local function=$1 program=$2
  shift 2
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local sorted
  sorted=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  printf '%s' "$sorted"
}
expect() { # expected, function, program, words...
  local expected=$1 got
  got=$(offered "${@:2}")
  if [[ $got != "$expected" ]]; then
    printf 'FAIL: %s' "$3"
    printf ' [%s]' "${@:4}"
    printf '\n  expected: %q\n  offered:  %q\n' "$expected" "$got"
    ((failures++))
  fi
}

commands="cat|check|create|delete|diff|du|extract|help|info|list|mount|sum|update"
archives="B.QDV|a.qdv|c.Qdv|sub"
# One level at a time: what lies beneath a directory comes as the directory.
whole="MAPS/|My File.txt|README.TXT|TILES/|it's \"q\".txt|odd[1]*?.txt"
glob="MAPS/|My File.txt|README.TXT|TILES/|it's \"q\".txt|odd[[]1][*][?].txt"
while IFS='	' read -r expected words; do
  [[ -z $expected || $expected == '#'* ]] && continue
  [[ $expected == - ]] && expected=""
  expected=${expected//'$commands'/$commands}
  expected=${expected//'$archives'/$archives}
  expected=${expected//'$whole'/$whole}
  expected=${expected//'$glob'/$glob}
  eval "set -- $words"
  expect "$expected" _qdv "$qdv" "$@"
done <<'EOF'
# expected	the words after qdv, as typed
$commands	''
extract	ex
--help|--version	-
--json	list --j
--names|--null	list --n
--layered|--long	list -l --l
--keep-newer-files|--keep-old-files	extract --k
--quiet	diff --q
name|offset|size	list --sort ''
--header|--help|--human-readable	list --h
--status	sum -c x --st
$archives	du ''
$archives	info -h ''
--directory|--exclude|--exclude-from|--help|--json|--names|--quiet|--stat|-C|-h|-q	diff -C sub -
$archives	list ''
$archives	check ''
B.QDV	cat B
c.Qdv	cat c
sub	check s
$archives	create --like ''
$archives	extract -C sub ''
$archives	extract --names CP1252 ''
$archives	diff a.qdv ''
-	diff -C sub a.qdv ''
sub	mount a.qdv ''
-	mount a.qdv sub ''
sub	extract --directory ''
notes.txt	sum -c n
notes.txt	create new.qdv n
B.QDV|a.qdv|c.Qdv|notes.txt|sub	update a.qdv ''
cat|check|create	help c
-	help list ''
$whole	cat sub/x.qdv ''
$glob	extract sub/x.qdv ''
$glob	delete sub/x.qdv ''
$glob	list -l sub/x.qdv ''
$glob	sum sub/x.qdv ''
TILES/GRASS.STI|TILES/Water.sti	cat sub/x.qdv 'TILES\\'
MAPS/A1/	cat sub/x.qdv MAPS/
MAPS/A1/TOWN.DAT	cat sub/x.qdv MAPS/A1/
# Letters A-Z match either case, as the commands match names.
MAPS/|My File.txt	cat sub/x.qdv m
TILES/	extract sub/x.qdv ti
TILES/GRASS.STI|TILES/Water.sti	cat sub/x.qdv tiles/
TILES/Water.sti	cat sub/x.qdv tiles/w
MAPS/A1/TOWN.DAT	sum sub/x.qdv maps/a1/t
README.TXT	list sub/x.qdv read
# A short list of character sets, a lower-case start taken too.
CP1250|CP1251|CP1252	cat --names CP125
CP850|CP852|CP866	extract --names cp8
CP850|CP852|CP866	extract --names=cp8
UTF-8	list --names u
TILES/GRASS.STI|TILES/Water.sti	cat sub/x.qdv "'TILES/"
My File.txt	cat sub/x.qdv "'My"
My File.txt	cat sub/x.qdv 'My\ F'
My File.txt	cat sub/x.qdv '"My F'
it's "q".txt	cat sub/x.qdv "it\\'s"
odd[1]*?.txt	cat sub/x.qdv o
odd[[]1][*][?].txt	extract -v sub/x.qdv o
-	cat sub/x.qdv e
-	cat sub/x.qdv n
-	cat sub/x.qdv l
README.TXT	cat -- sub/x.qdv R
README.TXT	cat '~/sub/x.qdv' R
README.TXT	extract -C sub -k sub/x.qdv R
-	cat nowhere.qdv ''
café.txt	cat --names CP1252 sub/latin.qdv c
café.txt	cat --names=CP1252 sub/latin.qdv c
EOF

# The words are read, never run.
expect "" _qdv "$qdv" cat '$(touch ran)' ''
expect "" _qdv "$qdv" cat '`touch ran`' ''
if [[ -e ran ]]; then
  echo "FAIL: completing ran a command substitution of the archive's word"
  ((failures++))
fi

# Without --names a byte that is no UTF-8 comes as an escape, which the
# shell turns back into the byte: never dropped, never raw on the terminal.
expect "\$'caf\\351.txt'" _qdv "$qdv" cat sub/latin.qdv c

# Every character set offered is one iconv knows.
for charset in $(offered _qdv "$qdv" cat --names '' | tr '|' ' '); do
  if ! iconv -f "$charset" -t UTF-8 </dev/null >/dev/null 2>&1; then
    echo "FAIL: --names offers $charset, which iconv does not know"
    ((failures++))
  fi
done

# Every long option a command's help shows, the completion offers.
for command in list cat extract create check update delete diff sum mount; do
  offer="|$(offered _qdv "$qdv" "$command" --)|"
  for option in $("$qdv" "$command" --help | grep -o -- '--[A-Za-z0-9][A-Za-z0-9-]*' | sort -u); do
    if [[ $offer != *"|$option|"* ]]; then
      echo "FAIL: qdv $command --help shows $option, which the completion does not offer"
      ((failures++))
    fi
  done
done

# The commands offered are those the program's own list shows: a build
# without FUSE lists no mount.
stub=$work/qdv-without-mount
printf '%s\n' '#!/bin/sh' \
  "printf 'Usage: qdv\\n\\nCommands:\\n  list        List\\n  sum         Sum\\n  help        Help\\n\\nOptions:\\n'" \
  >"$stub"
chmod +x "$stub"
expect "help|list|sum" _qdv "$stub" ''
expect "list|sum" _qdv "$stub" help ''

# qdvextract: the archive, the mode, then names or extensions as stored.
expect "$archives" _qdvextract "$qdvextract" ''
expect "-all|-e|-n" _qdvextract "$qdvextract" a.qdv -
expect 'TILES\GRASS.STI|TILES\Water.sti' _qdvextract "$qdvextract" sub/x.qdv -n T
expect ".DAT|.STI|.TXT|.sti|.txt" _qdvextract "$qdvextract" sub/x.qdv -e ''
expect "" _qdvextract "$qdvextract" sub/x.qdv -all ''

if ((failures > 0)); then
  echo "$failures completion checks failed"
  exit 1
fi
echo "completion: all checks passed"
