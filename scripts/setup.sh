#!/usr/bin/env bash
# Shared set-up for ./run and ./test: installs the Debian packages the build,
# the application and the tests need, then configures the build tree.
# Sourced, not executed.

LEDGERLINE_PACKAGES=(
  # toolchain (lld: the faster linker)
  g++ cmake ninja-build pkg-config lld
  # Qt 6 (Core, Gui, Widgets, Xml, Test, Concurrent) and the image plugins
  qt6-base-dev qt6-image-formats-plugins
  # Qt's own dialogs (printer, file choice) in Chinese
  qt6-translations-l10n
  # imaging: Leptonica, libtiff (and its tools for checking files), ZXing
  libleptonica-dev libtiff-dev libtiff-tools libzxing-dev
  # text recognition for searchable PDFs: Tesseract with Chinese and English,
  # and its page orientation data
  libtesseract-dev tesseract-ocr-chi-sim tesseract-ocr-eng tesseract-ocr-osd
  # checking the PDFs we write (qpdf --check, pdfimages, pdfinfo, pdftoppm)
  qpdf poppler-utils
  # scanner access: SANE (headers, and scanimage for checking devices)
  libsane-dev sane-utils
  # Chinese glyphs for the interface
  fonts-wqy-microhei
  # tests and benchmarks (strace kills the command-line tool at each file
  # operation in the crash tests; python3 runs the network scanner the
  # eSCL scan tests talk to)
  libgtest-dev libgmock-dev libbenchmark-dev strace python3
  # running the window without a display (xvfb-run)
  xvfb xauth
  # driverless network and USB scanners (eSCL/AirScan, IPP over USB)
  sane-airscan ipp-usb
  # the desktop installation: checking its files, building the Debian package
  desktop-file-utils appstream dpkg-dev file
)

# Only scripts/fuzz.sh needs these: clang and libFuzzer.
LEDGERLINE_FUZZ_PACKAGES=(clang-15 libfuzzer-15-dev)

# ledgerline_install_packages [PACKAGE...]: installs those missing of the
# packages named (default: LEDGERLINE_PACKAGES).
ledgerline_install_packages() {
  local wanted=("$@") missing=() p
  [ ${#wanted[@]} -eq 0 ] && wanted=("${LEDGERLINE_PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "error: need root or sudo to install: ${missing[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q || return 1
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" || return 1
}

# ledgerline_configure PRESET: configures build/<preset> unless it already is.
ledgerline_configure() {
  local preset=$1
  if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset" || return 1
  fi
}

# ledgerline_run_tests: runs every test of the dev tree. The tests share
# nothing (each works in its own temporary folder, and SANE's test device
# lives inside each test program), so they run side by side; the longest
# (the crash tests) start first.
ledgerline_run_tests() {
  ctest --preset dev --parallel "$(( $(nproc) + 1 ))"
}
