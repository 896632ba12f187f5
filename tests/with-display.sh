#!/bin/sh
# Runs a test program on an X display of its own: a fresh Xvfb, on a free display
# number that Xvfb picks itself (-displayfd), ended with the program. Each test
# case gets its own, so no other test program takes its keyboard focus, moves its
# pointer or covers its window, whatever runs beside it.
#
#   with-display.sh PROGRAM [ARGUMENTS...]
set -eu

fifo="$(mktemp -u)"
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
read -r number <&3 || { echo "Xvfb did not start" >&2; exit 1; }
exec 3<&-

export DISPLAY=":$number"
status=0
"$@" || status=$?
kill "$xvfb"
exit "$status"
