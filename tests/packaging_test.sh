#!/usr/bin/env bash
# Installs into a temporary root and builds the Debian package; validates what a desktop reads.
#   packaging_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/kyd32 usr/share/applications/kyd32.desktop usr/share/metainfo/io.github.kyd32.metainfo.xml \
         usr/share/man/man1/kyd32.1.gz usr/share/icons/hicolor/32x32/apps/kyd32.png \
         usr/share/icons/hicolor/256x256/apps/kyd32.png; do
  [ -f "$root/$f" ] || { echo "not installed: $f"; exit 1; }
done

desktop-file-validate "$root/usr/share/applications/kyd32.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.kyd32.metainfo.xml" >/dev/null
warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/kyd32.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "man page warnings: $warnings"; exit 1; }
[ "$(file -b --mime-type "$root/usr/share/icons/hicolor/64x64/apps/kyd32.png")" = image/png ]

(cd "$root" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$root/deb" >/dev/null)
deb=$(ls "$root"/deb/kyd32_*.deb)
info=$(dpkg-deb -I "$deb")
for dep in libqt6widgets6 libqt6dbus6 qt6-qpa-plugins qt6-wayland; do
  grep -q "Depends:.*$dep" <<<"$info" || { echo "the package does not depend on $dep"; exit 1; }
done
contents=$(dpkg-deb -c "$deb")
grep -q '\./usr/bin/kyd32$' <<<"$contents" || { echo "the package holds no kyd32"; exit 1; }
echo "1 passed, 0 failed"
