#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every file a
# desktop installation needs is there.
# Usage: check_install.sh BUILD-DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
    bin/ledgerline
    bin/ledgerline-cli
    lib/ledgerline/libledgerline-ocr.so
    lib/ledgerline/ledgerline-scanner-host
    share/ledgerline/ScannerConfig.xml
    share/ledgerline/用户使用指南.htm
    share/ledgerline/guide/style.css
    share/ledgerline/guide/scan.htm
    share/applications/org.ledgerline.Ledgerline.desktop
    share/metainfo/org.ledgerline.Ledgerline.metainfo.xml
    share/icons/hicolor/scalable/apps/org.ledgerline.Ledgerline.svg
    share/man/man1/ledgerline.1.gz
    share/man/man1/ledgerline-cli.1.gz
    share/bash-completion/completions/ledgerline-cli
    share/doc/ledgerline/copyright
    share/doc/ledgerline/changelog.gz
)
for size in 16 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/org.ledgerline.Ledgerline.png")
done

missing=0
for f in "${expected[@]}"; do
    if [ ! -e "$prefix/$f" ]; then
        echo "missing: $f" >&2
        missing=1
    fi
done
[ -x "$prefix/bin/ledgerline-cli" ] || { echo "bin/ledgerline-cli is not executable" >&2; missing=1; }

# Tesseract comes with the recognition module only, loaded when a page is
# read; scanner drivers are loaded only by the scanner helper, so that one
# that crashes takes the helper with it and not the program. The programs
# themselves start without either.
for program in bin/ledgerline bin/ledgerline-cli; do
    for library in libtesseract libsane; do
        if ldd "$prefix/$program" | grep "$library" >/dev/null; then
            echo "$program links $library itself" >&2
            missing=1
        fi
    done
done
ldd "$prefix/lib/ledgerline/libledgerline-ocr.so" | grep libtesseract >/dev/null ||
    { echo "lib/ledgerline/libledgerline-ocr.so does not bring Tesseract" >&2; missing=1; }
ldd "$prefix/lib/ledgerline/ledgerline-scanner-host" | grep libsane >/dev/null ||
    { echo "lib/ledgerline/ledgerline-scanner-host does not bring SANE" >&2; missing=1; }

# The installed program finds the module: an export with recognition starts
# an engine before it looks at any document.
cli() { env -u LEDGERLINE_OCR_MODULE "$prefix/bin/ledgerline-cli" --home "$home/app" "$@"; }
if ! { cli batch new B1 >/dev/null && cli export B1 --to "$home/out" --type pdf --ocr; }; then
    echo "the installed ledgerline-cli cannot recognise text" >&2
    missing=1
fi

# The guide's pictures all travel with it.
for page in "$prefix/share/ledgerline/用户使用指南.htm" "$prefix"/share/ledgerline/guide/*.htm; do
    for img in $(grep -o 'src="[^"]*"' "$page" | sed 's/^src="//; s/"$//'); do
        [ -e "$(dirname "$page")/$img" ] || { echo "$(basename "$page") shows a missing picture: $img" >&2; missing=1; }
    done
done

# Nothing lands outside the usual folders.
stray=$(cd "$prefix" && find . -type f | grep -v -E '^\./(bin|lib/ledgerline|share/(ledgerline|applications|metainfo|icons|man|bash-completion|doc))/' || true)
[ -z "$stray" ] || { echo "files outside the install layout:" >&2; echo "$stray" >&2; missing=1; }

exit $missing
