#!/usr/bin/env bash
# Builds the data server and runs it with the orders module over the
# catalogue in FOLDER (default: build/korder-data; the sample catalogue is
# loaded there at the first start). The connection's hello, refusal value,
# account and password are made for this run from random bytes and printed
# for setting up the client; the password of the orders customer "demo" is
# asked for (not echoed) while demo has none. Only password hashes are
# stored, in a settings copy that is removed when the server ends.
#
# For a script that starts the server for a client of its own
# (scripts/run.sh), four settings of the environment:
#   ORDERS_SERVER_PORT         the port to listen on (0: a free one; the
#                              server prints "LISTENING <port>")
#   ORDERS_DEMO_PASSWORD_FILE  demo's password is set from this file's first
#                              line instead of being asked for
#   ORDERS_SERVER_PROGRAM      a qxdataserver already built (else it is built
#                              in build/release)
#   ORDERS_CONNECTION_FILE     the connection's values are written to this
#                              file (readable by its owner alone, shell
#                              assignments) instead of being printed
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$top/build/korder-data}
server=${ORDERS_SERVER_PROGRAM:-}
if [ -z "$server" ]; then
  cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF >/dev/null
  cmake --build "$top/build/release" -j4 --target qxdataserver
  server="$top/build/release/server/qxdataserver"
fi
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
hex() { python3 -c "import secrets,sys; print(secrets.token_hex(int(sys.argv[1])))" "$1"; }
hello=$(hex 16)
refusal=-$((RANDOM + 1000))
password=$(hex 12)
hash=$(printf '%s\n' "$password" | "$server" --hash-password)
sed -e "s|^#hello = .*|hello = $hello|" \
    -e "s|^#refusal_value = .*|refusal_value = $refusal|" \
    -e "s|^#user = .*|user = korder $hash|" \
    -e "s|^data_folder = .*|data_folder = $folder|" \
    ${ORDERS_SERVER_PORT:+-e "s|^port = .*|port = $ORDERS_SERVER_PORT|"} \
    "$top/server/korder.conf.example" > "$run/korder.conf"
chmod 600 "$run/korder.conf"
if [ -n "${ORDERS_DEMO_PASSWORD_FILE:-}" ]; then
  "$server" "$run/korder.conf" --add-customer demo < "$ORDERS_DEMO_PASSWORD_FILE" >/dev/null
  touch "$folder/.demo-has-password"
elif [ -t 0 ] && ! [ -e "$folder/.demo-has-password" ]; then
  read -rsp "Password for the orders customer demo: " customer_password
  echo
  printf '%s\n' "$customer_password" | "$server" "$run/korder.conf" --add-customer demo >/dev/null
  unset customer_password
  touch "$folder/.demo-has-password"
fi
if [ -n "${ORDERS_CONNECTION_FILE:-}" ]; then
  (umask 077 && printf 'hello=%s\nrefusal=%s\naccount=korder\naccount_password=%s\n' \
    "$hello" "$refusal" "$password" > "$ORDERS_CONNECTION_FILE")
else
  echo "connection: hello $hello, refusal value $refusal, account korder / $password"
fi
"$server" "$run/korder.conf"
