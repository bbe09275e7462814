#!/usr/bin/env bash
# Installs the Debian packages of the given lists that are not installed yet.
#   scripts/install-packages.sh LIST...    (a list: one package a line, # comments)
# Runs apt-get as root, or through sudo; without either it names what is missing
# and fails.
set -euo pipefail
missing=()
for list in "$@"; do
    for p in $(grep -v '^#' "$list" | grep -v '^[[:space:]]*$'); do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
done
[ ${#missing[@]} -gt 0 ] || exit 0
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo=(sudo)
    else
        echo "install-packages.sh: not root and no sudo; as root run: apt-get install ${missing[*]}" >&2
        exit 1
    fi
fi
echo "== installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
