# bash completion for qdv and qdvextract                   -*- shell-script -*-
# Commands, their options, .qdv archives (any case) and directories, and the
# archive's own member names where a command takes names or patterns.

# Every option of each command; those in _qdv_takes_value read the next word.
_qdv_options() {
  local common="-h --help"
  case $1 in
    list)
      echo "$common -l --long --json -0 --null --names --exclude --exclude-from -q --quiet" \
        "--sort --human-readable --tree --header --layered"
      ;;
    cat) echo "$common --names -q --quiet" ;;
    check) echo "$common --names -q --quiet --json" ;;
    extract)
      echo "$common -C --directory --flat -k --keep-old-files --skip-old-files" \
        "--keep-newer-files --strip-components -v --verbose --names -j --jobs --no-progress" \
        "--exclude --exclude-from -q --quiet --layered"
      ;;
    create)
      echo "$common -C --directory -T --files-from --null --like --names -j --jobs" \
        "--no-progress --exclude --exclude-from --no-wait -v --verbose -n --dry-run --json" \
        "-q --quiet"
      ;;
    update)
      echo "$common -C --directory -T --files-from --null -j --jobs --exclude --exclude-from" \
        "--no-wait --names --rename --add-only --replace-only -v --verbose -n --dry-run" \
        "--json -q --quiet"
      ;;
    diff)
      echo "$common -C --directory --json -q --quiet --names --exclude --exclude-from --stat"
      ;;
    sum)
      echo "$common -c --check --names --exclude --exclude-from --json --quiet --status" \
        "-j --jobs"
      ;;
    mount) echo "$common -f --foreground -o --names -q --quiet" ;;
    delete)
      echo "$common -j --jobs --no-wait --names --exclude --exclude-from -v --verbose" \
        "-n --dry-run --json -q --quiet"
      ;;
    du) echo "$common -d --max-depth --human-readable --names" ;;
    info) echo "$common --human-readable --json" ;;
    help) echo "$common" ;;
  esac
}

# The words of $1 that start with the word being completed.
_qdv_offer() {
  mapfile -t COMPREPLY < <(compgen -W "$1" -- "$cur")
}

# The character sets stored names are most often in; iconv knows many more,
# and --names takes any of them.
_qdv_charsets="UTF-8 CP1252 CP1250 CP1251 CP437 CP850 CP852 CP866 CP932 CP936 CP949 CP950
ISO-8859-1 ISO-8859-2 ISO-8859-15 KOI8-R SHIFT_JIS EUC-JP GBK BIG5 EUC-KR"

# The words of $1 that start with the word being completed, A-Z folded.
_qdv_offer_folded() {
  local word LC_ALL=C
  for word in $1; do
    [[ ${word,,} == "${cur,,}"* ]] && COMPREPLY+=("$word")
  done
}

_qdv_takes_value() {
  case $1 in
    -C | --directory | -T | --files-from | --like | --names | -j | --jobs | --exclude | \
      --exclude-from | -c | --check | -o | --strip-components | --sort | -d | --max-depth) return 0 ;;
  esac
  return 1
}

# A word as the shell will pass it, without running anything in it: quotes
# and backslashes removed, a leading ~/ made the home directory.
_qdv_dequote() {
  local word=$1 out="" quote="" c i
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    if [[ $quote == "'" ]]; then
      [[ $c == "'" ]] && quote="" || out+=$c
    elif [[ $quote == '"' ]]; then
      if [[ $c == '"' ]]; then
        quote=""
      elif [[ $c == '\' && ${word:i+1:1} == [\"\\\$\`] ]]; then
        out+=${word:i+1:1}
        ((i++))
      else
        out+=$c
      fi
    elif [[ $c == "'" || $c == '"' ]]; then
      quote=$c
    elif [[ $c == '\' ]]; then
      out+=${word:i+1:1}
      ((i++))
    else
      out+=$c
    fi
  done
  [[ $word == \~/* ]] && out=$HOME/${out:2}
  printf '%s' "$out"
}

# Whether a name holds a byte that is not part of UTF-8: the terminal would
# show nothing for it, so it is offered written as an escape.
_qdv_not_utf8() {
  [[ $1 == *[$'\x80'-$'\xff']* ]] || return 1
  ! printf '%s' "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1
}

# The stored names of an archive that start with the word being completed,
# one level at a time as bash completes paths: a name below the levels typed
# so far comes as its next directory, ending in / (and no space after it).
# Letters A-Z match either case, as every command matches names. Read
# NUL-ended, so that a newline in a name cannot split it, and never offered
# when they hold a control byte (a newline, an escape): those would land raw
# on the command line. Shown with / for a separator, which every command
# takes for \; for a glob, the glob's own characters in brackets.
_qdv_member_names() { # program, archive, charset, glob or whole
  local program=$1 archive word name rest
  archive=$(_qdv_dequote "$2")
  word=$(_qdv_dequote "$cur")
  word=${word//\\//}
  [[ -f $archive ]] || return
  local list=(list -0)
  [[ $3 ]] && list+=("--names=$3")
  local LC_ALL=C
  local typed=${word%"${word##*/}"} folded=${word,,} escaped=""
  local -A seen=()
  while IFS= read -r -d '' name; do
    [[ -z $name || $name == *[$'\x01'-$'\x1f\x7f']* ]] && continue
    name=${name//\\//}
    if [[ $4 == glob ]]; then
      name=${name//\[/[[]}
      name=${name//\*/[*]}
      name=${name//\?/[?]}
    fi
    [[ ${name,,} == "$folded"* ]] || continue
    rest=${name:${#typed}}
    [[ $rest == */* ]] && name=${name:0:${#typed}}${rest%%/*}/
    [[ -z ${seen[$name]-} ]] || continue
    seen[$name]=1
    _qdv_not_utf8 "$name" && escaped=1
    COMPREPLY+=("$name")
  done < <("$program" "${list[@]}" -- "$archive" 2>/dev/null)
  if [[ $escaped ]]; then
    # Quoted here, escapes and all: readline's quoting of file names would
    # quote the escape itself.
    local i
    for i in "${!COMPREPLY[@]}"; do
      COMPREPLY[i]=$(printf '%q' "${COMPREPLY[i]}")
    done
  else
    # Readline quotes them as file names: spaces, quotes, glob characters.
    compopt -o filenames 2>/dev/null
  fi
  ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == */ ]] && compopt -o nospace 2>/dev/null
  __ltrim_colon_completions "$cur"
}

# The commands `qdv --help` lists, one word each, help last.
_qdv_commands() {
  local listed
  listed=$("$1" --help 2>/dev/null | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')
  [[ -n $listed ]] || listed="list cat extract create check update delete diff sum mount help"
  echo $listed
}

_qdv_archives() {
  _filedir '@([qQ][dD][vV])'
}

_qdv() {
  local cur prev words cword split
  _init_completion -s -n : || return

  local i command="" at=0
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} != -* ]]; then
      command=${words[i]}
      at=$i
      break
    fi
  done
  # The commands of this build, as its own list shows them (a build without
  # FUSE has no mount).
  local commands
  commands=$(_qdv_commands "$1")
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      _qdv_offer "--help --version"
    else
      _qdv_offer "$commands"
    fi
    return
  fi

  case $prev in
    -C | --directory)
      _filedir -d
      return
      ;;
    -T | --files-from | --exclude-from | -c | --check)
      _filedir
      return
      ;;
    --like)
      _qdv_archives
      return
      ;;
    --names)
      _qdv_offer_folded "$_qdv_charsets"
      return
      ;;
    -o)
      _qdv_offer "ignore_case names= allow_other default_permissions"
      return
      ;;
    --sort)
      _qdv_offer "name size offset"
      return
      ;;
    -j | --jobs | --exclude | -d | --max-depth | --strip-components) return ;;
  esac
  [[ $split == true ]] && return

  # Which positional argument this is, and what the words before it said.
  local positional=() options_end="" charset="" has_directory=""
  for ((i = at + 1; i < cword; i++)); do
    local word=${words[i]}
    if [[ -z $options_end && $word == -- ]]; then
      options_end=1
    elif [[ -z $options_end && $word == -* ]]; then
      [[ $word == -C || $word == --directory* ]] && has_directory=1
      [[ $word == --names=* ]] && charset=${word#--names=}
      if _qdv_takes_value "$word"; then
        [[ $word == --names ]] && charset=$(_qdv_dequote "${words[i + 1]}")
        ((i++))
      fi
    else
      positional+=("$word")
    fi
  done

  if [[ -z $options_end && $cur == -* ]]; then
    _qdv_offer "$(_qdv_options "$command")"
    return
  fi

  local count=${#positional[@]}
  case $command in
    help)
      ((count == 0)) && _qdv_offer "${commands% help}"
      ;;
    list | extract | delete | sum)
      if ((count == 0)); then _qdv_archives; else
        _qdv_member_names "$1" "${positional[0]}" "$charset" glob
      fi
      ;;
    cat)
      if ((count == 0)); then _qdv_archives; else
        _qdv_member_names "$1" "${positional[0]}" "$charset" whole
      fi
      ;;
    check | du | info) ((count == 0)) && _qdv_archives ;;
    create | update)
      if ((count == 0)); then _qdv_archives; else _filedir; fi
      ;;
    diff)
      ((count == 0 || (count == 1 && !has_directory))) && _qdv_archives
      ;;
    mount)
      if ((count == 0)); then _qdv_archives; elif ((count == 1)); then _filedir -d; fi
      ;;
  esac
} && complete -F _qdv qdv

# qdvextract ARCHIVE [-all | -n NAME | -e EXTENSION]: names as stored, since
# it compares them byte for byte (A-Z folded) and takes no glob; listed by
# the qdv beside it, which can end them with NUL bytes.
_qdvextract() {
  local cur prev words cword
  _init_completion -n : || return
  case $cword in
    1) _qdv_archives ;;
    2) _qdv_offer "-all -n -e" ;;
    3)
      local archive word name LC_ALL=C
      archive=$(_qdv_dequote "${words[1]}")
      word=$(_qdv_dequote "$cur")
      [[ -f $archive && ($prev == -n || $prev == -e) ]] || return
      local -A seen=()
      while IFS= read -r -d '' name; do
        [[ -z $name || $name == *[$'\x01'-$'\x1f\x7f']* ]] && continue
        if [[ $prev == -e ]]; then
          [[ $name == *.* ]] || continue
          name=.${name##*.}
        fi
        [[ $name == "$word"* && -z ${seen[$name]-} ]] || continue
        seen[$name]=1
        COMPREPLY+=("$name")
      done < <("${1%qdvextract}qdv" list -0 -- "$archive" 2>/dev/null)
      compopt -o filenames 2>/dev/null
      __ltrim_colon_completions "$cur"
      ;;
  esac
} && complete -F _qdvextract qdvextract

# ex: filetype=sh
