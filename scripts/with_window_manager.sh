#!/usr/bin/env bash
# Runs a command on the current X display under a real window manager
# (openbox), which frames, places and stacks the windows as a desktop
# would; the window manager ends with the command.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with_window_manager.sh COMMAND [ARG...]" >&2; exit 2; }
command -v openbox >/dev/null || { echo "with_window_manager: openbox is not installed" >&2; exit 1; }
openbox --sm-disable > /dev/null 2>&1 &
wm=$!
trap 'kill -TERM "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true' EXIT
# The window manager owns the screen once it holds the WM_S0 selection.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  kill -0 "$wm" 2>/dev/null || { echo "with_window_manager: openbox did not start" >&2; exit 1; }
  sleep 0.1
done
"$@"
