#!/usr/bin/env bash
# The run command: installs what is missing, builds the client and the data
# server, starts the server with its sample catalogue on 127.0.0.1 (a free
# port, a connection account and a customer password made for this run, as
# scripts/orders_server.sh does) and opens the client connected to it.
#
# Everything of the run is in one run folder (build/run, or RUN_FOLDER),
# readable by its owner alone: the client's program folder (deployment.ini
# and qxorders.ini written for the run, its local tables and layouts), the
# catalogue, the server's log and the screenshots.
#
# With a display the client opens on it and the run ends when it is closed.
# Without one (or with QX_RUN_SCRIPTED=1) the client runs under Xvfb
# through a short scripted session with real X input (scripts/
# client_session.sh) and the script prints where its screenshots are.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scripted=${QX_RUN_SCRIPTED:-}
[ -n "${DISPLAY:-}" ] || scripted=1
purposes=(build)
[ -z "$scripted" ] || purposes+=(run)
"$top/scripts/setup.sh" "${purposes[@]}"
# QX_RUN_BUILD: a build folder that holds both programs already (the tests'
# run of this script uses its own build).
build=${QX_RUN_BUILD:-$top/build/release}
if [ -z "${QX_RUN_BUILD:-}" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target qxorders qxdataserver
fi
client="$build/qxorders"

run=${RUN_FOLDER:-$top/build/run}
rm -rf "$run"
mkdir -p "$run/program" "$run/catalogue" "$run/screens"
chmod 700 "$run"
hex() { python3 -c "import secrets,sys; print(secrets.token_hex(int(sys.argv[1])))" "$1"; }
# The settings record keeps ten characters of a customer's password.
(umask 077 && hex 5 > "$run/demo.pw")

# The server in a process group of its own, so that the end of the run
# stops it and the script that started it together.
ORDERS_SERVER_PROGRAM="$build/server/qxdataserver" ORDERS_SERVER_PORT=0 ORDERS_DEMO_PASSWORD_FILE="$run/demo.pw" ORDERS_CONNECTION_FILE="$run/connection.env" \
  setsid "$top/scripts/orders_server.sh" "$run/catalogue" > "$run/server.out" 2> "$run/server.log" < /dev/null &
server=$!
stop_server() {
  kill -TERM -- "-$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap stop_server EXIT
port=
for _ in $(seq 1 600); do
  port=$(sed -n 's/^LISTENING //p' "$run/server.out" 2>/dev/null | head -1)
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$run/server.log" >&2; echo "run: the data server did not start" >&2; exit 1; }
  sleep 0.5
done
[ -n "$port" ] || { echo "run: the data server did not start in time" >&2; exit 1; }
# shellcheck disable=SC1091
. "$run/connection.env"
echo "run: data server on 127.0.0.1:$port, catalogue $run/catalogue, log $run/server.log"

# The client's deployment and settings for this run: the server's hello,
# refusal value and connection account, a local database password of its
# own, and the user's right to keep the server's port.
(umask 077 && cat > "$run/program/deployment.ini" <<INI
[Deployment]
LocalDatabasePassword=$(hex 8)
DataClientUser=$account
DataClientPassword=$account_password
Hello=$hello
RefusalValue=$refusal
Endpoints=127.0.0.1:$port
INI
)
printf '[Settings]\r\nb:CustomPorts=1\r\n' > "$run/program/qxorders.ini"
"$client" --folder="$run/program" --set-login=demo --set-server="127.0.0.1:$port" < "$run/demo.pw"

if [ -z "$scripted" ]; then
  echo "run: the client (customer demo) opens on $DISPLAY; close it to end the run"
  "$client" --folder="$run/program"
  exit 0
fi
# A display number searched from a random start: xvfb-run's search from
# a fixed one races with other X servers started at the same moment.
# The session ends with a reservation: the server's package lines grow.
lines="$run/catalogue/KLINES.QD"
before=$(stat -c %s "$lines" 2>/dev/null || echo 0)
# The X server keeps its framebuffer in a file: the screenshots are cut
# from it.
mkdir -p "$run/framebuffer"
# QX_RUN_WINDOW_MANAGER=1: the session under a window manager (openbox).
session=("$top/scripts/client_session.sh" "$client" "$run/program" "$run/screens")
[ -z "${QX_RUN_WINDOW_MANAGER:-}" ] || session=("$top/scripts/with_window_manager.sh" "${session[@]}")
QX_SCREEN_FILE="$run/framebuffer/Xvfb_screen0" \
  xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1280x1024x24 -fbdir $run/framebuffer" "${session[@]}"
after=$(stat -c %s "$lines" 2>/dev/null || echo 0)
if [ "$after" -le "$before" ]; then
  echo "run: the session's reservation left no package line on the server" >&2
  exit 1
fi
echo "run: the scripted session is done; its screenshots:"
ls -1 "$run/screens"/*.png
