#!/usr/bin/env bash
# Checks a built molvik package: every file it must hold, dependencies computed, lintian
# without errors, the desktop entry and the AppStream metainfo valid.
set -euo pipefail
deb=${1:?usage: test-package.sh molvik_VERSION_ARCH.deb}
fail() { echo "test-package: $*" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected=(
  ./usr/bin/molvik
  ./usr/bin/molvik-demo
  ./usr/bin/molvik-cli
  ./usr/lib/udev/rules.d/70-molvik.rules
  ./usr/share/applications/molvik.desktop
  ./usr/share/icons/hicolor/scalable/apps/molvik.svg
  ./usr/share/metainfo/org.molvik.molvik.metainfo.xml
  ./usr/share/man/man1/molvik.1.gz
  ./usr/share/man/man1/molvik-demo.1.gz
  ./usr/share/man/man1/molvik-cli.1.gz
  ./usr/share/doc/molvik/README.md
  ./usr/share/doc/molvik/copyright
  ./usr/share/doc/molvik/changelog.gz
)
for path in "${expected[@]}"; do
  grep -qE " ${path//./\\.}( |$)" <<<"$contents" || fail "$deb lacks $path"
done
echo "test-package: all ${#expected[@]} files present"
# molvik-cli is one program: nothing of it lives in a library folder of its own.
if grep -qE " \./usr/lib/$multiarch/molvik/" <<<"$contents"; then
  fail "$deb holds /usr/lib/$multiarch/molvik/, which no program loads"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libhidapi-hidraw0 libqcustomplot libjpeg libmosquitto; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg-deb -e "$deb" "${TMPDIR:-/tmp}/molvik-control.$$"
trap 'rm -rf "${TMPDIR:-/tmp}/molvik-control.$$" "${TMPDIR:-/tmp}/molvik-files.$$"' EXIT
[ -x "${TMPDIR:-/tmp}/molvik-control.$$/postinst" ] || fail "no executable postinst"

# Errors and warnings fail (there are none on Debian 12); the informational tags are shown.
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb"

files="${TMPDIR:-/tmp}/molvik-files.$$"
dpkg-deb -x "$deb" "$files"
desktop-file-validate "$files/usr/share/applications/molvik.desktop"
appstreamcli validate --no-net "$files/usr/share/metainfo/org.molvik.molvik.metainfo.xml"
echo "test-package: $deb passes"
