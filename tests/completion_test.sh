#!/bin/bash
# bash completion of kelvot-convert: option names read from the program's
# --help, the choices of the options with fixed values, and file names.
# Arguments: the completion script, the kelvot-convert executable.
# Not -e: bash runs completion functions without it, and compgen finding
# nothing returns 1.
set -u
script=$(realpath "$1")
convert=$(realpath "$2")
work=$(mktemp -d /tmp/kelvot-completion.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir photos && touch pic.bmp photo.jpg || exit 1
failed=0

complete() { :; }  # the script registers itself; nothing to register here
# shellcheck source=/dev/null
. "$script"
compopt() { :; }   # only valid while bash itself completes

# Completes the last of the words as bash would split the line, and compares
# the sorted answers.
check() {
  local want=$1
  shift
  COMP_WORDS=("$convert" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _kelvot_convert
  local got
  got=""
  if [ ${#COMPREPLY[@]} -gt 0 ]; then got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '); fi
  if [ "$got" != "$want" ]; then
    echo "FAIL: kelvot-convert $* -> [$got], expected [$want]"
    failed=1
  fi
}

check "--format " --for
check "--output --output-dir " --outp
check "--verbose --version " --ver
check "art koala prg " --format ""
check "koala " -f k
check "koala " --format = k           # --format=k, split at '=' by bash
check "--format=koala " --format=k     # the same, with '=' not a word break
check "1 10 11 12 13 14 15 " --background 1
check "photo.jpg photos " -o pho
check "photos " -d pho
check "" --keys pho                    # keys are typed, never file names
check "pic.bmp " --fit pi
check "photo.jpg photos " -- pho
exit $failed
