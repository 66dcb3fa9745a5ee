#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the test oracles need.
# A quick no-op when all are present; runs apt-get update only when something is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  # windows
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  # the X11 client library: what another program offers on the clipboard, its size first
  libxcb1-dev
  # the toolkit's own texts (file dialogs, message-box buttons) in the program's languages
  qt6-translations-l10n
  # the mail password goes to the desktop's Secret Service
  libsecret-1-dev
  # codecs and colour management
  zlib1g-dev libjpeg62-turbo-dev libpng-dev liblcms2-dev libdeflate-dev
  # JPEG 2000, camera raw, HD Photo, video frames
  libopenjp2-7-dev libraw-dev libjxr-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # tests and benchmarks (libtiff is linked only by the benchmarks, as a peer)
  libgtest-dev libgmock-dev libbenchmark-dev libtiff-dev
  # test oracles
  libtiff-tools imagemagick python3-pil python3-numpy libimage-exiftool-perl libxml2-utils
  # a private X display, whose clipboard and drag and drop the tests use between processes of
  # the program, and a mouse moved on it
  xvfb xdotool
  # PDF and PostScript oracles
  poppler-utils qpdf ghostscript
  # local mail, web and FTP servers for the mail and download tests
  python3-aiosmtpd python3-pyftpdlib
  # the rich text of memos
  unrtf
  # a private Secret Service for the mail-password tests
  dbus gnome-keyring libsecret-tools
  # peers of the image-processing benchmarks (skew detection, quarter turns)
  libleptonica-dev libvips-dev
  # raster-format oracles: PNG checks, GIF structure, netpbm's writers
  pngcheck gifsicle netpbm
  # icon, cursor and DICOM oracles
  icoutils dcmtk python3-pydicom
  # JPEG 2000, HD Photo, camera raw and video oracles
  libopenjp2-tools libjxr-tools libraw-bin ffmpeg
  # ICC profiles (CMYK, grey, Adobe RGB) for the colour-management tests
  libgs-common
  # outside tools the program runs: text recognition (with the languages of its OCR menu),
  # barcode reading, the desktop's viewers, scanning through SANE
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra tesseract-ocr-ita tesseract-ocr-spa
  tesseract-ocr-por tesseract-ocr-pol tesseract-ocr-ces tesseract-ocr-nld tesseract-ocr-swe tesseract-ocr-rus
  zbar-tools xdg-utils libsane-dev sane-utils
  # barcodes made by zint, the barcode reader's oracle
  zint
  # the barcode stamps' encoder
  libzint-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "deps: installing ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "deps: not root and no sudo; install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
