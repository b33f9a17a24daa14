#!/bin/sh
# The window's CPU use while it sits idle: starts kelvot's window frontend,
# lets it settle, then takes utime+stime from /proc/PID/stat over a period
# and prints the share of one core.
#   bench/window_idle.sh [kelvot-binary] [seconds] [title]
# Uses $DISPLAY when set; otherwise starts a private Xvfb (1280x1024x24).
# With xdotool installed it presses a key past the title, so the menu is
# what sits idle; without, or with "title", the title screen does (its
# cursor blinks too).
set -eu
bin=$(readlink -f "${1:-./build/kelvot}")
period=${2:-10}
settle=2
xpid=
cleanup() {
    [ -n "${kpid:-}" ] && kill "$kpid" 2>/dev/null || true
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
}
trap cleanup EXIT INT TERM
if [ -z "${DISPLAY:-}" ]; then
    n=$((200 + $$ % 500))
    Xvfb ":$n" -screen 0 1280x1024x24 >/dev/null 2>&1 &
    xpid=$!
    export DISPLAY=":$n"
    sleep 1
fi
work=$(mktemp -d)
trap 'cleanup; rm -rf "$work"' EXIT INT TERM
# In an empty folder, so no settings file or pictures change what it shows.
cd "$work"
KELVOT_FRONTEND=window "$bin" 2>/dev/null &
kpid=$!
sleep "$settle"
if [ "${3:-}" != title ] && command -v xdotool >/dev/null 2>&1; then
    # The window takes the focus itself; xdotool's windowfocus would take it away.
    xdotool search --sync --onlyvisible --pid "$kpid" --name kelvot >/dev/null 2>&1 &&
        xdotool key Return >/dev/null 2>&1 &&
        echo "on the menu" || echo "on the title screen (xdotool could not press a key)"
    sleep 1
else
    echo "on the title screen"
fi
# utime+stime in clock ticks (10 ms here), and the run time of all its
# threads in nanoseconds from schedstat, which sees below a tick.
ticks() { awk '{ print $14 + $15 }' "/proc/$kpid/stat"; }
runtime_ns() { cat /proc/"$kpid"/task/*/schedstat | awk '{ n += $1 } END { printf "%.0f", n }'; }
hz=$(getconf CLK_TCK)
before=$(ticks)
before_ns=$(runtime_ns)
sleep "$period"
after=$(ticks)
after_ns=$(runtime_ns)
awk -v t=$((after - before)) -v hz="$hz" -v s="$period" -v ns="$before_ns" -v ns2="$after_ns" \
    'BEGIN { printf "idle CPU: %.2f %% of a core (%d ticks in %d s; %.1f ms of run time)\n",
             100 * t / hz / s, t, s, (ns2 - ns) / 1e6 }'
