#!/bin/sh
# run_demo.sh REGISTER BANK DEMO: runs the example beside the test bank, in a home that is removed afterwards.
set -eu

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
trap 'exit 1' INT TERM
export HOME="$home" TELLERWORK_MACHINE_DIR="$home/machine"
unset XDG_CONFIG_HOME XDG_DATA_HOME

"$1" >/dev/null
"$2" "$3" </dev/null
