#!/bin/sh
# Installs the Debian packages kelvot needs to build, run and test, if any is missing.
set -eu
packages="g++ cmake make pkg-config libgtest-dev libbenchmark-dev libsdl2-dev zlib1g-dev
  console-data libsixel-dev libvterm-dev libstb-dev libpng-dev clang libclang-rt-14-dev
  tmux xvfb xauth"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing:$missing"
$sudo apt-get update -qq
# console-data asks about keymaps unless told not to.
DEBIAN_FRONTEND=noninteractive $sudo -E apt-get install -y -qq --no-install-recommends $missing
