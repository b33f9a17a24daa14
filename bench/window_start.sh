#!/bin/sh
# Time from starting kelvot's window frontend to its first shown frame, in
# ms, over several runs (min and median). The program reports the moment
# of its first present with KELVOT_TRACE_FIRST_FRAME.
#   bench/window_start.sh [kelvot-binary] [runs]
# Environment passes through: try SDL_AUDIODRIVER=alsa on a machine without
# a sound card, or KELVOT_SOUND=off. Uses $DISPLAY when set; otherwise
# starts a private Xvfb (1280x1024x24).
set -eu
bin=$(readlink -f "${1:-./build/kelvot}")
runs=${2:-11}
xpid=
work=$(mktemp -d)
cleanup() {
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
if [ -z "${DISPLAY:-}" ]; then
    n=$((200 + $$ % 500))
    Xvfb ":$n" -screen 0 1280x1024x24 >/dev/null 2>&1 &
    xpid=$!
    export DISPLAY=":$n"
    sleep 1
fi
cd "$work"
i=0
while [ "$i" -lt "$runs" ]; do
    : >trace
    start=$(date +%s%N)
    KELVOT_FRONTEND=window KELVOT_TRACE_FIRST_FRAME=1 "$bin" 2>trace &
    pid=$!
    tries=0
    until grep -q "first frame at" trace || [ "$tries" -ge 500 ]; do
        sleep 0.01
        tries=$((tries + 1))
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    at=$(sed -n 's/.*first frame at \([0-9]*\)\.\([0-9]*\).*/\1\2/p' trace)
    [ -n "$at" ] || { echo "no first frame reported" >&2; cat trace >&2; exit 1; }
    echo $(((at - start / 1000) / 100))  # tenths of a millisecond
    i=$((i + 1))
done | sort -n | awk '{ v[NR] = $1 / 10 }
    END { printf "first frame: min %.1f ms, median %.1f ms over %d runs\n", v[1], v[int((NR + 1) / 2)], NR }'
