#!/bin/sh
# A CUPS backend for tests: writes each job into the folder its device URI
# names ("scrivex-test-file:/folder"), as job-<id>.out, complete or not at all.
if [ $# -eq 0 ]; then
    echo 'direct scrivex-test-file "Unknown" "Test file output"'
    exit 0
fi
if [ $# -lt 5 ]; then
    echo "Usage: $0 job-id user title copies options [file]" >&2
    exit 1
fi
folder=${DEVICE_URI#*:}
part="$folder/job-$1.part"
if [ $# -ge 6 ]; then
    cat -- "$6" > "$part" || exit 1
else
    cat > "$part" || exit 1
fi
mv -f -- "$part" "$folder/job-$1.out" || exit 1
echo "INFO: job $1 written to $folder" >&2
exit 0
