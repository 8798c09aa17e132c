#!/usr/bin/env bash
# Writes the manual page of ledgerline-cli from its --help text, so the two
# say the same. Usage: scripts/make-manpage.sh path/to/ledgerline-cli > packaging/ledgerline-cli.1
# A test compares the command lists of the two; rerun this after changing --help.
set -euo pipefail
cli=${1:?usage: make-manpage.sh LEDGERLINE-CLI}
version=$(sed -n 's/^project(Ledgerline VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")

cat <<HEAD
.TH LEDGERLINE-CLI 1 "" "Ledgerline $version" "User Commands"
.SH NAME
ledgerline-cli \- work on Ledgerline batches and documents from the command line
HEAD

"$cli" --help | awk '
function roff(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    if (s ~ /^[.'"'"']/) s = "\\&" s
    return s
}
NR == 1 { sub(/^Usage: /, ""); print ".SH SYNOPSIS"; print ".B " roff($0); next }
NR == 2 && $0 == "" { print ".SH DESCRIPTION"; desc = 1; next }
desc && $0 != "" { print roff($0); next }
desc { desc = 0; print ".SH COMMANDS"; next }
# An unindented line opens a section; its first line ends with ":" (a
# heading may run over two lines, as the split heading does).
/^[^ ]/ && !inbody { if (open) print ".fi"; heading = heading (heading ? " " : "") $0
                    if ($0 ~ /:$/) { sub(/:$/, "", heading); print ".SS " roff(heading); heading = ""; print ".nf"; open = 1; inbody = 1 }
                    next }
/^$/ { if (open) { print ".fi"; open = 0 }
       if (heading != "") { print ".PP"; print roff(heading); heading = "" }
       inbody = 0; next }
{ if (!open) { print ".nf"; open = 1 } print roff($0) }
END { if (open) print ".fi" }
'

cat <<'TAIL'
.SH FILES
.TP
.I ~/.local/share/Ledgerline/
The application folder (or \fI$XDG_DATA_HOME/Ledgerline/\fR): batches under
\fIBatchs/\fR, settings in \fIdata.ini\fR, scanner options and scan profiles in
\fIScannerConfig.xml\fR, the daily log under \fILog/\fR. It is created and seeded
from \fI/usr/share/ledgerline/\fR on first use.
.SH SEE ALSO
.BR ledgerline (1),
.BR scanimage (1),
.BR sane (7)
TAIL
