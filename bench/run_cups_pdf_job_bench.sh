#!/usr/bin/env bash
# Installs the PDF printer Debian ships (printer-driver-cups-pdf) when it is
# missing, builds cups_pdf_job_bench and runs it: every kind of everyday job
# on Scrivex-PDF and on that printer, on one private CUPS server.
#
#   bench/run_cups_pdf_job_bench.sh [runs] [kind ...]
#
# BUILD_DIR chooses the build folder (default: build). Installing needs root.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends printer-driver-cups-pdf >/dev/null
  else
    echo "run_cups_pdf_job_bench.sh: printer-driver-cups-pdf is missing and only root can install it" >&2
  fi
fi
cmake --build "$build" -j2 --target cups_pdf_job_bench scrivex-backend
exec "$build/bench/cups_pdf_job_bench" "$@"
