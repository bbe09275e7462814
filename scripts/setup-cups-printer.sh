#!/bin/sh
# Installs the virtual PDF printer "Scrivex-PDF" into the machine's CUPS:
# the backend "scrivex" (run by CUPS as root, it writes each job as the job's
# user) and the printer definition, then creates the queue with lpadmin.
#
#   scripts/setup-cups-printer.sh [build-folder]     install (default: build)
#   scripts/setup-cups-printer.sh --remove           delete the queue and the backend
#
# Run as root. Queue-wide default settings may be kept in
# /etc/cups/scrivex/Scrivex-PDF.devmode (root, 0600, folder 0700); each user
# may keep their own with scrivex-settings (~/.config/scrivex/printers).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
backend="$serverbin/backend/scrivex"
queue=Scrivex-PDF

if [ "${1:-}" = "--remove" ]; then
    lpadmin -x "$queue" 2>/dev/null || true
    rm -f -- "$backend"
    exit 0
fi

build=${1:-"$here/build"}
program="$build/tools/scrivex-backend/scrivex-backend"
if [ ! -x "$program" ]; then
    echo "setup-cups-printer: build scrivex-backend first ($program is missing)" >&2
    exit 1
fi
# Mode 0700: CUPS runs only such backends as root, which this one needs to
# become the job's user; no one else may change or run it.
install -o root -g root -m 0700 "$program" "$backend"
install -d -o root -g root -m 0700 /etc/cups/scrivex
lpadmin -p "$queue" -E -v scrivex:/ -P "$here/printer/cups/Scrivex-PDF.ppd" \
    -D "Scrivex PDF" -o printer-error-policy=abort-job
cupsenable "$queue"
cupsaccept "$queue"
echo "Printer $queue installed; PDF files go to ~/PDF unless the settings name another folder."
