#!/bin/bash
# Tries the project as a newcomer would, on a truly fresh Debian 12: a minimal
# root made by debootstrap, the committed project (HEAD) copied into it, and
# there, as root, the README's test command; then, as a user with sudo, the
# README's run command (one package left out, so sudo has something to do) and
# its test command.
# Finally the .deb built in that root is installed with apt-get into a second
# fresh root, where the programs start, a picture converts and the manual
# pages are found.
#
# Needs root. The Debian mirror is the one this machine's apt sources use
# (KELVOT_MIRROR overrides it). Only debootstrap's download is cached, in
# ${XDG_CACHE_HOME:-~/.cache}/kelvot (KELVOT_CACHE_DIR); every run unpacks new
# roots under /var/tmp and removes them at the end. The whole log is kept in
# the cache folder as fresh-check.log.
set -euo pipefail
cd "$(dirname "$0")/.."
suite=bookworm

say() { printf 'fresh-check: %s\n' "$*"; }
fail() { printf 'fresh-check: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mount)"
command -v debootstrap >/dev/null 2>&1 || fail "debootstrap is not installed"
# A container may give root no right to mount: then there is no fresh root to
# make here, which is not a fault of the project (exit 77: skipped).
probe=$(mktemp -d)
if ! mount -t tmpfs kelvot-probe "$probe" 2>/dev/null; then
  rmdir "$probe"
  say "skipped: root may not mount file systems on this machine"
  exit 77
fi
umount "$probe" && rmdir "$probe"

# The first "deb" source for $suite itself (not -updates or -security) in the
# one-line lists and the deb822 .sources files.
find_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$f" ] || continue
    awk -v suite="$suite" '
      { sub(/#.*/, "") }
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit }
      }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -r "$f" ] || continue
    awk -v suite="$suite" '
      function check() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no" && uris != "")
          { split(uris, u, " "); print u[1]; found = 1; exit }
        types = suites = uris = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { check(); next }
      { line = $0; key = tolower(line); sub(/:.*/, "", key); sub(/^[^:]*:[ \t]*/, "", line) }
      key == "types" { types = line } key == "suites" { suites = line }
      key == "uris" { uris = line } key == "enabled" { enabled = tolower(line) }
      END { if (!found) check() }' "$f"
  done
}
mirror=${KELVOT_MIRROR:-$(find_mirror | head -n 1)}
[ -n "$mirror" ] || fail "no \"deb\" source for $suite in /etc/apt/sources.list{,.d}; set KELVOT_MIRROR"

cache=${KELVOT_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvot}
mkdir -p "$cache"
tarball=$cache/debootstrap-$suite-minbase-$(dpkg --print-architecture).tar.gz
log=$cache/fresh-check.log
: >"$log"
work=$(mktemp -d /var/tmp/kelvot-fresh.XXXXXX)
roots=()
child=""

# Mount points under a root, deepest first.
mounts_under() {
  findmnt -rn -o TARGET | awk -v r="$1" 'index($0, r "/") == 1' | sort -r
}

# Ends what still runs inside a root: the processes whose root directory it is.
stop_processes_in() {
  local p pid found
  for signal in TERM KILL; do
    found=""
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$1" ] || continue
      pid=${p#/proc/}
      kill -s "$signal" "$pid" 2>/dev/null && found=1
    done
    [ -n "$found" ] || return 0
    sleep 2
  done
}

cleanup() {
  local status=$? root m left=""
  trap - EXIT INT TERM HUP
  set +e
  if [ -n "$child" ]; then kill -- "$child" 2>/dev/null; wait "$child" 2>/dev/null; fi
  for root in "${roots[@]}"; do
    stop_processes_in "$root"
    for m in $(mounts_under "$root"); do umount "$m" 2>/dev/null || umount -l "$m"; done
    if [ -n "$(mounts_under "$root")" ]; then left="$left $(mounts_under "$root" | tr '\n' ' ')"; fi
  done
  if [ -n "$left" ]; then
    echo "fresh-check: could not unmount$left; $work is left in place, remove it by hand after unmounting" >&2
    [ "$status" -ne 0 ] || status=1
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Runs a command in the background and waits, so that a signal reaches the
# trap at once instead of after the command.
run_logged() {
  "$@" >>"$log" 2>&1 &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}

step_started=$SECONDS
step() {
  printf 'fresh-check: [%4d s] %s\n' "$((SECONDS - step_started))" "$*"
  printf '\n==== %s\n' "$*" >>"$log"
}
step_failed() {
  echo "fresh-check: FAILED: $*; the last lines of $log:" >&2
  tail -n 60 "$log" >&2
  exit 1
}

# A new root from the cached download; the download is made again after a month
# so that the first upgrade stays small.
new_root() {
  local root=$1
  if [ ! -s "$tarball" ] || [ -n "$(find "$tarball" -mtime +30)" ]; then
    step "downloading a minimal $suite from $mirror"
    local scratch=$work/tarball-root
    run_logged debootstrap --variant=minbase --make-tarball="$tarball.new" "$suite" "$scratch" "$mirror" ||
      step_failed "debootstrap --make-tarball"
    mv "$tarball.new" "$tarball"
    rm -rf --one-file-system "$scratch"
  fi
  roots+=("$root")
  run_logged debootstrap --variant=minbase --unpack-tarball="$tarball" "$suite" "$root" "$mirror" ||
    step_failed "debootstrap into $root"
  # Services are never started inside.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  # As on an installed machine, its own name resolves (sudo asks for it).
  printf '127.0.1.1\t%s\n' "$(uname -n)" >>"$root/etc/hosts"
  # Private mounts: nothing done under the root reaches the machine's own /dev.
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount --make-private "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount --make-private "$root/dev/pts"
}

# Runs a shell command line inside a root, as root, with a plain environment.
in_root() {
  local root=$1
  shift
  run_logged env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb chroot "$root" /bin/sh -ec "$*"
}

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  say "note: uncommitted changes are not part of the check (it takes HEAD)"
fi

root=$work/root
step "making a fresh root"
new_root "$root"
mkdir -p "$root/root/kelvot"
git archive --format=tar HEAD | tar -x -C "$root/root/kelvot"

step "as root: ./scripts/test.sh"
# The fuzzers are only built and started here (FUZZ_SECONDS): the fuzzing
# itself is the same as on any machine, and CI does it beside this check.
in_root "$root" 'cd /root/kelvot && FUZZ_SECONDS=3 ./scripts/test.sh' || step_failed "./scripts/test.sh as root"
in_root "$root" 'cd /root/kelvot && out=$(./scripts/install-deps.sh 2>&1) && echo "$out" && test -z "$out"' ||
  step_failed "install-deps.sh is not silent once everything is there"

step "as a user with sudo: ./scripts/run.sh"
# xauth is taken away again so that install-deps has to install it through sudo.
in_root "$root" 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sudo >/dev/null
  apt-get purge -y -qq xauth >/dev/null
  useradd --create-home newcomer
  echo "newcomer ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/newcomer
  mkdir /home/newcomer/kelvot && tar -C /root/kelvot --exclude=./build --exclude=./build-fuzz -cf - . |
    tar -C /home/newcomer/kelvot -xf - && chown -R newcomer: /home/newcomer/kelvot' ||
  step_failed "setting up the user"
in_root "$root" 'cd /home/newcomer/kelvot &&
  su newcomer -c "KELVOT_FRONTEND=headless KELVOT_KEYS=x{Esc}y ./scripts/run.sh" &&
  dpkg-query -W -f="\${Status}" xauth | grep -q "install ok installed" &&
  test -z "$(su newcomer -c ./scripts/install-deps.sh 2>&1)"' ||
  step_failed "./scripts/run.sh as a user with sudo"
step "as a user with sudo: ./scripts/test.sh"
in_root "$root" 'cd /home/newcomer/kelvot && su newcomer -c "FUZZ_SECONDS=3 ./scripts/test.sh"' ||
  step_failed "./scripts/test.sh as a user with sudo"

step "building the .deb"
in_root "$root" 'cd /root/kelvot/build && rm -f kelvot_*.deb && cpack -G DEB' || step_failed "cpack -G DEB"
deb=$(cd "$root/root/kelvot/build" && ls kelvot_*_*.deb)

step "installing $deb into another fresh root"
root2=$work/root2
new_root "$root2"
cp "$root/root/kelvot/build/$deb" "$root2/tmp/"
chmod 644 "$root2/tmp/$deb"
# A picture made there: a 64x48 BMP of 24 bits with a colour gradient.
in_root "$root2" "apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends man-db /tmp/$deb
  cd /tmp
  kelvot --version | grep -qx 'kelvot [0-9.]*'
  KELVOT_FRONTEND=headless KELVOT_KEYS='x{Esc}y' kelvot
  kelvot-convert --version | grep -qx 'kelvot-convert [0-9.]*'
  perl -e 'my (\$w, \$h) = (64, 48); my \$row = \$w * 3;
    open(my \$f, \">\", \"pic.bmp\") or die; binmode \$f;
    print \$f \"BM\", pack(\"VvvV\", 54 + \$row * \$h, 0, 0, 54),
      pack(\"VVVvvVVVVVV\", 40, \$w, \$h, 1, 24, 0, \$row * \$h, 2835, 2835, 0, 0);
    for my \$y (0 .. \$h - 1) { for my \$x (0 .. \$w - 1) {
      print \$f pack(\"CCC\", 255 - \$x * 4, \$y * 5, \$x * 4) } }'
  kelvot-convert --png pic.png pic.bmp
  KELVOT_FRONTEND=headless KELVOT_KEYS='{Enter}' kelvot-convert --live -o live.art pic.bmp
  test \"\$(stat -c %s live.art)\" = 10018
  test \"\$(stat -c %s pic.art)\" = 10018
  test \"\$(head -c 4 pic.png | od -An -tx1 | tr -d ' ')\" = 89504e47
  man -w kelvot kelvot-convert
  test -r /usr/share/consolefonts/default8x16.psf.gz" || step_failed "the installed package"

say "passed in $((SECONDS - step_started)) s (log: $log)"
