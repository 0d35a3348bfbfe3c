#!/usr/bin/env bash
# Starts (or stops) the real proxies the network tests talk to, on 127.0.0.1
# only, each with a configuration written into the given folder:
#   dante-server  SOCKS4 and SOCKS5 without authentication, and a second
#                 instance that demands the username method
#   microsocks    SOCKS5 with user name and password
#   tinyproxy     HTTP CONNECT with Basic authorisation
#   echo_server   the target the tests reach through them
# Usage: proxies.sh start|stop FOLDER. "start" writes FOLDER/ports.env with
# the ports and credentials the tests read; free ports are picked at start.
set -euo pipefail
action=$1
dir=$2
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"

stop_all() {
  for f in "$dir"/*.pid; do
    [ -e "$f" ] || continue
    pid=$(cat "$f")
    kill "$pid" 2>/dev/null || true
    rm -f "$f"
  done
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_port() {
  for _ in $(seq 1 100); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$1),0.2).close()" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "proxies.sh: nothing listens on port $1 ($2)" >&2
  return 1
}

if [ "$action" = stop ]; then
  stop_all
  exit 0
fi

stop_all
echo_port=$(free_port)
dante_port=$(free_port)
dante_auth_port=$(free_port)
micro_port=$(free_port)
tiny_port=$(free_port)
# Credentials are made per run; nothing is built in.
micro_user=qxuser
micro_pass=$(python3 -c 'import secrets; print(secrets.token_hex(12))')
tiny_user=qxhttp
tiny_pass=$(python3 -c 'import secrets; print(secrets.token_hex(12))')
# danted drops its rights to this account when started as root.
unpriv=$(id -un)
[ "$(id -u)" -eq 0 ] && unpriv=nobody

python3 "$top/tests/network/echo_server.py" "$echo_port" < /dev/null > "$dir/echo.log" 2>&1 &
echo $! > "$dir/echo.pid"

for variant in plain auth; do
  if [ $variant = plain ]; then port=$dante_port; method=none; else port=$dante_auth_port; method=username; fi
  cat > "$dir/danted-$variant.conf" <<CONF
logoutput: $dir/danted-$variant.log
internal: 127.0.0.1 port = $port
external: 127.0.0.1
clientmethod: none
socksmethod: $method
user.unprivileged: $unpriv
client pass {
  from: 127.0.0.0/8 to: 0.0.0.0/0
}
socks pass {
  from: 127.0.0.0/8 to: 127.0.0.0/8
  command: connect
  protocol: tcp
}
socks block {
  from: 0.0.0.0/0 to: 0.0.0.0/0
}
CONF
  /usr/sbin/danted -f "$dir/danted-$variant.conf" -p "$dir/danted-$variant.pidfile" -N 1 < /dev/null > /dev/null 2>&1 &
  echo $! > "$dir/danted-$variant.pid"
done

/usr/bin/microsocks -i 127.0.0.1 -p "$micro_port" -u "$micro_user" -P "$micro_pass" < /dev/null > "$dir/microsocks.log" 2>&1 &
echo $! > "$dir/microsocks.pid"

cat > "$dir/tinyproxy.conf" <<CONF
Port $tiny_port
Listen 127.0.0.1
Timeout 60
MaxClients 20
LogFile "$dir/tinyproxy.log"
LogLevel Info
Allow 127.0.0.1
BasicAuth $tiny_user $tiny_pass
DisableViaHeader Yes
CONF
/usr/bin/tinyproxy -d -c "$dir/tinyproxy.conf" < /dev/null > /dev/null 2>&1 &
echo $! > "$dir/tinyproxy.pid"

wait_port "$echo_port" echo_server
wait_port "$dante_port" danted
wait_port "$dante_auth_port" "danted (username)"
wait_port "$micro_port" microsocks
wait_port "$tiny_port" tinyproxy

cat > "$dir/ports.env" <<ENV
ECHO_PORT=$echo_port
DANTE_PORT=$dante_port
DANTE_AUTH_PORT=$dante_auth_port
MICROSOCKS_PORT=$micro_port
MICROSOCKS_USER=$micro_user
MICROSOCKS_PASSWORD=$micro_pass
TINYPROXY_PORT=$tiny_port
TINYPROXY_USER=$tiny_user
TINYPROXY_PASSWORD=$tiny_pass
ENV
