#!/bin/sh
# Installs the virtual PDF printer "Scrivex-PDF" into the machine's CUPS: the
# backend "scrivex" (run by CUPS as root, it writes each job as the job's
# user) and the printer definition, then creates the queue with lpadmin.
#
#   scripts/setup-cups-printer.sh [build-folder [prefix]]  install (default: build, /opt/scrivex)
#   scripts/setup-cups-printer.sh --remove                 delete the queue and the backend
#
# Run as root. What an administrator gets:
#  - the backend and the libraries it loads in PREFIX (libexec/scrivex-backend,
#    lib/), installed with `cmake --install`, owned by root and closed to
#    others; the backend finds its libraries there only and refuses to run
#    from a folder anyone but root could change. CUPS's backend "scrivex" is a
#    link to it.
#  - the queue under the "authenticated" operation policy of cupsd.conf:
#    printing to it needs an authenticated user (a local client on the domain
#    socket is known by its peer credentials, without a password; a client
#    over the network gives its password). The backend writes only for that
#    user, never for root or a system account.
#  - queue-wide default settings may be kept in
#    /etc/cups/scrivex/Scrivex-PDF.devmode (root, 0600, folder 0700) and job
#    limits in /etc/cups/scrivex/limits.conf ("JobSeconds 600",
#    "JobMemoryMB 4096", "AttachmentMB 100", "QuestionSeconds 120"); each user
#    may keep their own settings with scrivex-settings (~/.config/scrivex/printers).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
serverroot=$(cups-config --serverroot 2>/dev/null || echo /etc/cups)
backend="$serverbin/backend/scrivex"
queue=Scrivex-PDF

if [ "${1:-}" = "--remove" ]; then
    lpadmin -x "$queue" 2>/dev/null || true
    rm -f -- "$backend"
    exit 0
fi

build=${1:-"$here/build"}
prefix=${2:-/opt/scrivex}
if [ ! -x "$build/tools/scrivex-backend/scrivex-backend" ]; then
    echo "setup-cups-printer: build scrivex-backend first (in $build)" >&2
    exit 1
fi
install -d -o root -g root -m 0755 "$prefix"
cmake --install "$build" --prefix "$prefix" --component scrivex-backend
chown -R root:root "$prefix"
chmod -R go-w "$prefix"
program="$prefix/libexec/scrivex-backend"
# Mode 0700: CUPS runs only such backends as root, which this one needs to
# become the job's user; no one else may change or run it.
chmod 0700 "$program"
dir=$prefix
while [ "$dir" != / ]; do
    if [ "$(stat -c %u "$dir")" != 0 ] || { [ -n "$(find "$dir" -maxdepth 0 -perm /022)" ] &&
                                           [ -z "$(find "$dir" -maxdepth 0 -perm -1000)" ]; }; then
        echo "setup-cups-printer: $dir may be changed by others than root; choose another prefix" >&2
        exit 1
    fi
    dir=$(dirname "$dir")
done
ln -sfn "$program" "$backend"
install -d -o root -g root -m 0700 "$serverroot/scrivex"
if ! grep -q '^[[:space:]]*<Policy authenticated>' "$serverroot/cupsd.conf"; then
    echo "setup-cups-printer: $serverroot/cupsd.conf has no <Policy authenticated>; add CUPS's standard one" >&2
    exit 1
fi
lpadmin -p "$queue" -E -v scrivex:/ -P "$here/printer/cups/Scrivex-PDF.ppd" \
    -D "Scrivex PDF" -o printer-error-policy=abort-job -o printer-op-policy=authenticated
cupsenable "$queue"
cupsaccept "$queue"
echo "Printer $queue installed; PDF files go to ~/PDF unless the settings name another folder."
