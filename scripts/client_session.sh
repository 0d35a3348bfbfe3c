#!/usr/bin/env bash
# The run command's scripted session: the client under an X server (Xvfb,
# from scripts/run.sh) driven with real X input (xdotool), a screenshot
# after each step. Arguments: the client, its program folder, the folder
# for the screenshots.
set -euo pipefail
client=$1 program=$2 screens=$3
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=xcb

# A picture of what a user sees of the client now: the rectangle its
# visible windows cover, cut from the X server's framebuffer when the
# server keeps one in a file (QX_SCREEN_FILE, Xvfb -fbdir): that is the
# screen itself. Without it each visible window is dumped by itself and
# laid over those below it (xwininfo lists the root's children top first),
# which shows a window xwd reads as black as black.
shot() {
  local w dumps visible layers=() X Y WIDTH HEIGHT SCREEN WINDOW left=-1 top right bottom
  dumps=$(mktemp -d)
  visible=" $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tr '\n' ' ') "
  # Under a window manager the root's children are its frames: the
  # framebuffer's rectangle is found from the client's windows themselves.
  local order
  if [ -n "${QX_SCREEN_FILE:-}" ]; then
    order=$visible
  else
    order=$(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-fA-F]*\) .*/\1/p' | tac)
  fi
  for w in $order; do
    w=$((w))
    case "$visible" in *" $w "*) ;; *) continue ;; esac
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ -n "${QX_SCREEN_FILE:-}" ]; then
      if [ "$left" -lt 0 ]; then
        left=$X top=$Y right=$((X + WIDTH)) bottom=$((Y + HEIGHT))
      else
        [ "$X" -ge "$left" ] || left=$X
        [ "$Y" -ge "$top" ] || top=$Y
        [ $((X + WIDTH)) -le "$right" ] || right=$((X + WIDTH))
        [ $((Y + HEIGHT)) -le "$bottom" ] || bottom=$((Y + HEIGHT))
      fi
      continue
    fi
    xwd -id "$w" -silent > "$dumps/$w.xwd" || continue
    layers+=("$dumps/$w.xwd" "$X" "$Y")
  done
  if [ -n "${QX_SCREEN_FILE:-}" ]; then
    [ "$left" -ge 0 ] || { echo "session: no window of the client to take" >&2; return 1; }
    python3 "$here/xwd_to_png.py" "$screens/$1.png" --screen "$QX_SCREEN_FILE" "$left" "$top" \
      $((right - left)) $((bottom - top))
  else
    [ ${#layers[@]} -gt 0 ] || { echo "session: no window of the client to take" >&2; return 1; }
    python3 "$here/xwd_to_png.py" "$screens/$1.png" "${layers[@]}"
  fi
  rm -rf "$dumps"
  echo "session: $1"
}
# The first visible window of the client whose name starts with $1 (waits).
window() {
  local w name
  for _ in $(seq 1 300); do
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      name=$(xdotool getwindowname "$w" 2>/dev/null || true)
      case "$name" in "$1"*) echo "$w"; return 0 ;; esac
    done
    # A client that has ended shows no more windows.
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "session: no window \"$1\" of the client" >&2
  # The client's own words tell why; they are short unless it failed.
  if [ -s "$screens/client.log" ]; then
    echo "session: the client's log (the last 60 lines):" >&2
    tail -60 "$screens/client.log" >&2
  fi
  return 1
}
# A click into the main window at (x, y).
click() { xdotool mousemove --window "$connected" "$1" "$2" click 1; }
# Types text into the focused window (real key events).
type_text() { xdotool type --delay 30 "$1"; }
# Fails unless the screen shows window $1 drawn: its rectangle holds more
# than one colour and is not mostly black, both in the X server's
# framebuffer (QX_SCREEN_FILE, when the server keeps one) and in the
# server's own picture of the whole screen (xwd -root), which is what a
# user's screenshot takes. $2 names it in the message.
drawn() {
  local X Y WIDTH HEIGHT SCREEN WINDOW root
  eval "$(xdotool getwindowgeometry --shell "$1")"
  if [ -n "${QX_SCREEN_FILE:-}" ]; then
    python3 "$here/xwd_to_png.py" --check-drawn "$QX_SCREEN_FILE" "$X" "$Y" "$WIDTH" "$HEIGHT" ||
      { echo "session: the screen does not show $2 drawn" >&2; return 1; }
  fi
  root=$(mktemp)
  xwd -root -silent > "$root"
  python3 "$here/xwd_to_png.py" --check-drawn "$root" "$X" "$Y" "$WIDTH" "$HEIGHT" ||
    { rm -f "$root"; echo "session: xwd -root does not show $2 drawn" >&2; return 1; }
  rm -f "$root"
}
# Waits until no visible window of the client is named $1.
gone() {
  for _ in $(seq 1 50); do
    [ -n "$(xdotool search --all --onlyvisible --pid "$pid" --name "^$1" 2>/dev/null)" ] || return 0
    sleep 0.2
  done
  echo "session: the window \"$1\" did not close" >&2
  return 1
}
# The period dialog of the history window: "История заказов..." on the
# main window's command bar opens the history, "Сверка за период" on its
# packages' bar the dialog; the screen must show it drawn. Escape closes
# both.
period_dialog() {
  xdotool windowfocus --sync "$connected"
  click 50 13
  local history period
  history=$(window "Движение товара")
  xdotool mousemove --window "$history" 130 15 click 1
  period=$(window "Диапазон")
  sleep 1
  shot "$1"
  drawn "$period" "the period dialog"
  xdotool windowfocus --sync "$period" key Escape
  gone "Диапазон"
  xdotool windowfocus --sync "$history" key Escape
  gone "Движение товара"
}

"$client" --folder="$program" 2> "$screens/client.log" &
pid=$!
finish() { kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
trap finish EXIT

# Connect: the main window connects and logs in by itself 500 ms after it
# shows; its caption then names the customer.
window "Заказы" >/dev/null
connected=$(window "Заказы - Клиент:")
xdotool windowfocus --sync "$connected"
# The window paints what the login brought before the picture is taken.
sleep 1
shot 01-connected

# The server's information blocks come with the first answer; they are
# read and closed.
if info=$(window "Информация" 2>/dev/null); then
  sleep 1
  shot 02-information
  for _ in $(seq 1 60); do
    xdotool windowfocus --sync "$info" key Escape 2>/dev/null || break
    sleep 0.5
    xdotool getwindowname "$info" >/dev/null 2>&1 || break
    [ -n "$(xdotool search --all --onlyvisible --pid "$pid" --name '^Информация$' 2>/dev/null)" ] || break
  done
fi

# The period dialog as the program's first window after the information.
period_dialog 03-period

# The offers of a supplier for a number: Alt+F opens the order window, the
# number and Enter find it, Enter again opens its offers' detail; there
# Tab reaches the currency box and Alt+Down opens its list, which the
# screen must show drawn. Escape closes each window.
xdotool windowfocus --sync "$connected" key alt+f
order=$(window "Заказать")
xdotool windowfocus --sync "$order"
type_text "SZ-1714-6"
xdotool key Return
sleep 3
xdotool key Return
detail=$(window "СОЮЗ SZ-1714-6")
xdotool windowfocus --sync "$detail"
sleep 1
shot 04-offers
xdotool key Tab
sleep 0.5
xdotool key alt+Down
currencies=""
for _ in $(seq 1 50); do
  currencies=$(xdotool search --onlyvisible --pid "$pid" --name '^qxclient$' 2>/dev/null | head -1)
  [ -n "$currencies" ] && break
  sleep 0.2
done
[ -n "$currencies" ] || { echo "session: the currency list did not open" >&2; exit 1; }
sleep 1
shot 05-currencies
drawn "$currencies" "the currency list"
# Escape closes the list; the detail's key preview sees it first and
# closes the detail with it.
xdotool key Escape
sleep 0.5
if [ -n "$(xdotool search --all --onlyvisible --pid "$pid" --name '^СОЮЗ SZ-1714-6$' 2>/dev/null)" ]; then
  xdotool windowfocus --sync "$detail" key Escape
fi
gone "СОЮЗ SZ-1714-6"
xdotool windowfocus --sync "$order" key Escape
gone "Заказать"

# Search: Ctrl+F opens the part search; a part number and Enter find it
# with its analogues.
xdotool windowfocus --sync "$connected" key ctrl+f
search=$(window "Поиск")
xdotool windowfocus --sync "$search"
type_text "AL-1119-1"
xdotool key Return
sleep 3
shot 06-search
xdotool key Escape
sleep 0.5

# Add from stock: Ctrl+Insert opens the search to choose a position.
xdotool windowfocus --sync "$connected" key ctrl+Insert
choice=$(window "Поиск")
xdotool windowfocus --sync "$choice"
# The search box keeps the last number: it is replaced.
xdotool key ctrl+a
type_text "AL-1119-1"
xdotool key Return
sleep 3
shot 07-choice
# The found row has no stock until its prices are asked for: Enter on it
# asks, and Enter again, now that it has stock, chooses it, which closes
# the search.
xdotool key Return
sleep 3
shot 08-prices
xdotool key Return
sleep 2
if [ -n "$(xdotool search --all --onlyvisible --pid "$pid" --name '^Поиск' 2>/dev/null)" ]; then
  echo "session: the found part was not chosen (the search is still open)" >&2
  exit 1
fi
shot 09-basket

# A new package: the packages' tool bar's "Добавление" (its place in the
# main window as the window lays itself out at its first start).
xdotool windowfocus --sync "$connected"
click 130 71
sleep 2
shot 10-package

# The quantity wanted, typed into the basket line's quantity cell (its
# place at the first start) and posted with Enter.
click 420 462
sleep 0.5
type_text "2"
xdotool key Return
sleep 1
shot 11-quantity

# Reserve: "Бронировать" opens its menu; its first item reserves the whole
# basket. A new package has no order end yet: the dialog asks for it and
# Enter takes what it proposes.
click 304 402
sleep 1
xdotool key Down Return
end=$(window "Завершение заказа")
sleep 1
shot 12-order-end
xdotool windowfocus --sync "$end" key Return
sleep 2
if [ -n "$(xdotool search --all --onlyvisible --pid "$pid" --name '^Завершение заказа$' 2>/dev/null)" ]; then
  echo "session: the order end was not accepted" >&2
  exit 1
fi
# The reservation is confirmed: the question box is the one window of the
# client besides the main window; its default button is "Yes".
question=""
for _ in $(seq 1 50); do
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    [ "$w" = "$connected" ] || { question=$w; break 2; }
  done
  sleep 0.2
done
[ -n "$question" ] || { echo "session: the reservation asked nothing" >&2; exit 1; }
shot 13-confirm
xdotool windowfocus --sync "$question" key Return
sleep 3
shot 14-reserved

# The period dialog again, after a longer session.
period_dialog 15-period-again

# The end: the client is asked to stop as a session would and closes in
# its order (windows, then the settings file).
trap - EXIT
kill -TERM "$pid"
wait "$pid" || { echo "session: the client ended with code $?" >&2; exit 1; }
grep -q "FMain.Width" "$program/qxorders.ini" || { echo "session: no placement in the settings file" >&2; exit 1; }
echo "session: done"
