#!/usr/bin/env bash
# Installs the Debian packages that are not there yet for the purposes named
# (build, test, bench; build when none is named): scripts/apt-packages-<purpose>.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
purposes=("$@")
[ ${#purposes[@]} -gt 0 ] || purposes=(build)
wanted=()
for purpose in "${purposes[@]}"; do
  list="$here/apt-packages-$purpose.txt"
  [ -f "$list" ] || { echo "no package list $list" >&2; exit 1; }
  mapfile -t -O "${#wanted[@]}" wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$list")
done
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  # apt's progress goes to a log; only a failure shows it.
  log=$(mktemp "${TMPDIR:-/tmp}/qx-apt.XXXXXX")
  echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
  if ! { $SUDO apt-get update -q && $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -40 "$log"
    echo "setup: apt failed (full log: $log)" >&2
    exit 1
  fi
  rm -f "$log"
fi
