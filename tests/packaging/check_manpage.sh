#!/usr/bin/env bash
# The manual page of ledgerline-cli lists the same commands as its --help.
# Usage: check_manpage.sh LEDGERLINE-CLI MANPAGE
set -euo pipefail
cli=$1 manpage=$2

# A command line of the help: two blanks, a lower-case word; its synopsis
# ends where a gap of two blanks starts the description.
commands() {
    awk '/^  [a-z]/ { sub(/^  /, ""); sub(/  .*/, ""); print }'
}

from_help=$("$cli" --help | commands)
from_man=$(sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/^\\&//' "$manpage" | commands)

if [ "$from_help" != "$from_man" ]; then
    echo "The manual page lists other commands than --help:" >&2
    diff <(echo "$from_man") <(echo "$from_help") >&2 || true
    echo "Regenerate it: scripts/make-manpage.sh $cli > packaging/ledgerline-cli.1" >&2
    exit 1
fi
[ -n "$from_help" ] || { echo "no commands found in --help" >&2; exit 1; }
echo "$(echo "$from_help" | wc -l) commands in step"
