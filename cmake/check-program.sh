#!/usr/bin/env bash
# The conventions every program keeps (a test that kvb_program adds):
# --help and -h print the help, starting with "Usage: NAME", on standard
# output with status 0, and list -h, --help and --version; --version prints
# "NAME (KVBstats) VERSION" with status 0; a console program refuses an
# unknown option with status 2, naming itself and --help on standard error.
#
#   check-program.sh PROGRAM NAME console|window
set -uo pipefail
program=$1 name=$2 kind=$3
failures=0
fail() {
  echo "FAIL: $name: $*" >&2
  failures=$((failures + 1))
}

for help_option in --help -h; do
  out=$("$program" "$help_option" 2>/dev/null)
  status=$?
  [[ $status -eq 0 ]] || fail "$help_option exits with $status"
  [[ $out == "Usage: $name "* ]] || fail "$help_option does not start with 'Usage: $name': ${out%%$'\n'*}"
  for listed in '-h, --help' '--version'; do
    grep -qe "^ *$listed " <<<"$out" || fail "$help_option does not list '$listed'"
  done
done

out=$("$program" --version 2>/dev/null)
status=$?
[[ $status -eq 0 ]] || fail "--version exits with $status"
if ! grep -qE "^$name \(KVBstats\) [0-9]+\.[0-9]+" <<<"${out%%$'\n'*}"; then
  fail "--version says '$out'"
fi

if [[ $kind == console ]]; then
  err=$("$program" --no-such-option 2>&1 >/dev/null)
  status=$?
  out=$("$program" --no-such-option 2>/dev/null)
  [[ $status -eq 2 ]] || fail "an unknown option exits with $status"
  [[ -z $out ]] || fail "an unknown option writes to standard output: $out"
  [[ $err == "$name: "* && $err == *--help* ]] || fail "an unknown option says: $err"
fi

((failures == 0)) && echo "$name keeps the conventions"
exit $((failures > 0))
