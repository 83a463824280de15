#!/usr/bin/env bash
# Every qdv command's options as its help shows them, which is made from the
# command tables as the program runs, against what the manual's synopsis,
# the bash completion and the zsh completion say of the same command: each
# option is in all four, and none of them has one the command lacks. The
# commands themselves are read from `qdv --help` the same way.
# usage: command_docs_test.sh QDV MANUAL_SOURCE BASH_COMPLETION ZSH_COMPLETION
set -u
qdv=$1
manual=$2
bash_completion=$3
zsh_completion=$4
failures=0
fail() {
  echo "FAIL: $*"
  ((failures++))
}

# The words of a list, sorted and one a line, for comparing two lists.
sorted() { tr ' ' '\n' | sed '/^$/d' | LC_ALL=C sort -u; }

# Says what one list has that the other lacks.
compare() { # what, the help's, theirs
  local missing extra
  missing=$(LC_ALL=C comm -23 <(sorted <<<"$2") <(sorted <<<"$3") | paste -sd ' ')
  extra=$(LC_ALL=C comm -13 <(sorted <<<"$2") <(sorted <<<"$3") | paste -sd ' ')
  [[ -z $missing ]] || fail "$1 lacks what the help shows: $missing"
  [[ -z $extra ]] || fail "$1 has what the help does not show: $extra"
}

commands=$("$qdv" --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p')
[[ -n $commands ]] || fail "qdv --help lists no commands"

# Each option row of a command's help: its names, and whether it takes a
# value ("-o OPTION", "--names=CHARSET").
help_rows() {
  "$qdv" "$1" --help | sed -n '/^Options:/,/^$/p' | grep -E '^  (-[A-Za-z0-9]|    --)' |
    sed -E 's/^ +//; s/ {2,}.*//'
}
names_of_row() { grep -oE -- '--?[A-Za-z0-9][A-Za-z0-9-]*' <<<"$1" | paste -sd ' '; }
takes_value() { [[ $1 == *=* || $1 =~ ^-[A-Za-z0-9]\ [A-Z] ]]; }

# The manual's synopsis of a command: from ".B qdv COMMAND" to its ".br".
synopsis_of() {
  sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' "$manual" |
    awk -v start=".B qdv $1" '$0 == start { on = 1; next } /^\.br/ { on = 0 } on'
}

# The zsh completion's case for a command, with each array of options it
# names ($help_option, $exclude_options, ...) in place of the array's name.
zsh_case_of() {
  local block array definition
  block=$(awk -v start="    $1)" '$0 == start { on = 1; next } on && /^      ;;$/ { exit } on' \
    "$zsh_completion" | sed -e 's/_arguments -s -S//' -e 's/_files -[a-z/]*//')
  for array in $(grep -oE '\$[a-z_]+_options?' <<<"$block" | sort -u); do
    definition=$(awk -v start="  ${array#\$}=(" 'index($0, start) == 1 { on = 1 }
      on { print } on && /\)$/ { exit }' "$zsh_completion")
    [[ -n $definition ]] || fail "the zsh completion uses $array and defines it nowhere"
    block=${block//"$array"/ ${definition#*=} }
  done
  printf '%s\n' "$block"
}

# shellcheck source=/dev/null
source "$bash_completion"

bash_commands=$(_qdv_commands "$qdv")
compare "the bash completion's commands" "$commands" "$bash_commands"
zsh_commands=$(awk '/^  commands=\($/ { on = 1; next } on && /^  \)$/ { exit } on' \
  "$zsh_completion" | sed -n "s/^ *'\([a-z]*\):.*/\1/p")
compare "the zsh completion's commands" "$commands" "$zsh_commands"

for command in $commands; do
  [[ $command == help ]] && continue
  grep -q "^\.SS qdv $command\$" "$manual" || fail "the manual has no section for qdv $command"
  all="" flags="" valued="" rows=0
  while IFS= read -r row; do
    names=$(names_of_row "$row")
    all+=" $names"
    if takes_value "$row"; then valued+=" $names"; else flags+=" $names"; fi
    # The manual names the option by one of its names at least, -h aside.
    [[ $names == "-h --help" || $names == "--help" ]] && continue
    synopsis=$(synopsis_of "$command" | sed 's/\\-/-/g')
    found=""
    for name in $names; do
      grep -qE -- "(^|[^A-Za-z0-9-])$name([^A-Za-z0-9-]|\$)" <<<"$synopsis" && found=1
    done
    [[ $found ]] || fail "qdv $command: the manual's synopsis lacks $names"
    ((rows++))
  done < <(help_rows "$command")
  ((rows > 0 || ${#all} > 0)) || fail "qdv $command --help shows no options"

  # Nothing in the synopsis that the command does not take.
  synopsis_names=$(synopsis_of "$command" | sed 's/\\-/-/g' |
    grep -oE -- '(^|[ [|])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed 's/^[ [|]//')
  extra=$(LC_ALL=C comm -13 <(sorted <<<"$all") <(sorted <<<"$synopsis_names") | paste -sd ' ')
  [[ -z $extra ]] || fail "qdv $command: the manual's synopsis has what the help does not: $extra"

  compare "qdv $command: the bash completion's options" "$all" "$(_qdv_options "$command")"
  for name in $valued; do
    _qdv_takes_value "$name" || fail "qdv $command: bash completion takes no value after $name"
  done
  for name in $flags; do
    ! _qdv_takes_value "$name" || fail "qdv $command: bash completion takes a value after $name"
  done

  zsh_names=$(zsh_case_of "$command" | grep -oE -- '(^|[^A-Za-z0-9_-])--?[A-Za-z0-9][A-Za-z0-9-]*' |
    sed 's/^[^-]//')
  compare "qdv $command: the zsh completion's options" "$all" "$zsh_names"
done

if ((failures > 0)); then
  echo "$failures disagreements between help, manual and completion"
  exit 1
fi
echo "help, manual and completion agree"
