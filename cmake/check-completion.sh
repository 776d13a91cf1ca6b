#!/usr/bin/env bash
# The bash completion of a program offers every option its --help lists
# (read here with a pattern of its own, not the generator's), folders after
# an option that takes DIR, the program's commands first, and no option
# the help does not list (a test that kvb_program adds).
#
#   check-completion.sh PROGRAM NAME COMPLETION [COMMAND...]
set -uo pipefail
program=$1 name=$2 completion=$3
shift 3
commands=("$@")
failures=0
fail() {
  echo "FAIL: $name completion: $*" >&2
  failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$completion" || exit 1
registered=$(complete -p "$name" 2>/dev/null) || { echo "FAIL: $completion registers no completion for $name" >&2; exit 1; }
function=$(sed -E 's/.*-F ([^ ]+).*/\1/' <<<"$registered")

# What the completion offers for the words given (the last one being completed).
offers() {
  COMP_WORDS=("$name" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  "$function" "$name" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort -u
}

help=$("$program" --help)
listed=$(grep -oE '^ +--?[A-Za-z][-A-Za-z0-9]*(, --?[A-Za-z][-A-Za-z0-9]*)?' <<<"$help" | tr -d ' ' | tr ',' '\n' | sort -u)
[[ -n $listed ]] || fail "--help lists no option"

prefix=()
((${#commands[@]} > 0)) && prefix=("${commands[0]}")
offered=$(offers "${prefix[@]}" -)
missing=$(comm -23 <(echo "$listed") <(echo "$offered"))
extra=$(comm -13 <(echo "$listed") <(echo "$offered"))
[[ -z $missing ]] || fail "not offered: ${missing//$'\n'/ }"
[[ -z $extra ]] || fail "offered but not in --help: ${extra//$'\n'/ }"

if ((${#commands[@]} > 0)); then
  offered=$(offers "")
  for command in "${commands[@]}"; do
    grep -qx -- "$command" <<<"$offered" || fail "command $command not offered first"
  done
fi

# After an option with a DIR value only folders are offered.
dir_option=$(grep -oE '^ +(-[A-Za-z][-A-Za-z0-9]*, )?-[-A-Za-z0-9]+ DIR( |$)' <<<"$help" | head -1 |
             grep -oE -- '-[-A-Za-z0-9]+ DIR' | cut -d' ' -f1)
if [[ -n $dir_option ]]; then
  scratch=$(mktemp -d)
  mkdir "$scratch/folder"
  touch "$scratch/file.kvb"
  offered=$(cd "$scratch" && offers "${prefix[@]}" "$dir_option" "")
  [[ $offered == folder ]] || fail "after $dir_option offers '$offered', not the folder alone"
  rm -rf "$scratch"
fi

((failures == 0)) && echo "$name completion offers every option of its --help"
exit $((failures > 0))
