#!/usr/bin/env bash
# Installs into a temporary root and builds the Debian package; validates what a desktop reads, and
# the package as Debian's lintian sees it: any error or warning fails.
#   packaging_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
doc=usr/share/doc/kyd32
for f in usr/bin/kyd32 usr/share/applications/kyd32.desktop usr/share/metainfo/io.github.kyd32.metainfo.xml \
         usr/share/man/man1/kyd32.1.gz usr/share/icons/hicolor/32x32/apps/kyd32.png \
         usr/share/icons/hicolor/256x256/apps/kyd32.png $doc/copyright $doc/changelog.gz; do
  [ -f "$root/$f" ] || { echo "not installed: $f"; exit 1; }
done

desktop-file-validate "$root/usr/share/applications/kyd32.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.kyd32.metainfo.xml" >/dev/null
warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/kyd32.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "man page warnings: $warnings"; exit 1; }
[ "$(file -b --mime-type "$root/usr/share/icons/hicolor/64x64/apps/kyd32.png")" = image/png ]

# Built with a umask that leaves folders group-writable, as some builders have it: the package's
# folders must not follow it.
(cd "$root" && umask 0002 && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$root/deb" >/dev/null)
deb=$(ls "$root"/deb/kyd32_*.deb)
info=$(dpkg-deb -I "$deb")
for dep in libqt6widgets6 libqt6dbus6 qt6-qpa-plugins qt6-wayland; do
  grep -q "Depends:.*$dep" <<<"$info" || { echo "the package does not depend on $dep"; exit 1; }
done
contents=$(dpkg-deb -c "$deb")
grep -q '\./usr/bin/kyd32$' <<<"$contents" || { echo "the package holds no kyd32"; exit 1; }

# lintian reads the changelog but does not compare its version with the package's.
zcat "$root/$doc/changelog.gz" >"$root/changelog"
logged=$(dpkg-parsechangelog -l "$root/changelog" -S Version)
version=$(dpkg-deb -f "$deb" Version)
[ "$logged" = "$version" ] || { echo "the changelog's last entry is $logged, the package $version"; exit 1; }

# Nor does it read a binary package's copyright file as machine-readable: python3-debian does, and
# the terms it states must be the project's licence.
/usr/bin/python3 - "$root/$doc/copyright" "$src/LICENSE" <<'PY'
import sys
from debian.copyright import Copyright

with open(sys.argv[1], encoding="utf-8") as f:
    copyright = Copyright(f)  # strict: a file that is not machine-readable raises
texts = {p.license.synopsis: p.license.text for p in copyright.all_license_paragraphs()}
files = list(copyright.all_files_paragraphs())
if not files:
    sys.exit("the copyright file has no Files paragraph")
with open(sys.argv[2], encoding="utf-8") as f:
    licence = " ".join(f.read().split())
for p in files:
    name = p.license.synopsis
    text = p.license.text or texts.get(name)
    if not text:
        sys.exit(f"the copyright file names {name} for {' '.join(p.files)} without its text")
    if " ".join(text.split()) not in licence:
        sys.exit(f"the copyright file's {name} text is not the terms of LICENSE")
PY

if ! report=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "lintian finds:"
  grep -v "running with root privileges" <<<"$report"
  exit 1
fi
echo "1 passed, 0 failed"
